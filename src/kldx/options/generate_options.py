#!/usr/bin/env python3
"""Writes the declarations of one option family from its catalogue table.

Usage: generate_options.py TABLE.tsv MEMBERS_STRUCT DECLARE_FUNCTION OUT_BASE

TABLE.tsv has no header line and one line per option in declaration order,
with the 22 columns of the option catalogue (index, key, slot, type,
default, label, flags, substate, slider_min, slider_max, hard_min, hard_max,
step, decimals, quantity, units, wrapping, custom_setter, items, help,
help_copy_of, file_path); text fields are JSON literals and `null` means "not
given". The script writes OUT_BASE.h, the record of one property pointer per
option (in slot order when the table has slots, else in declaration order),
and OUT_BASE.cpp, the function that declares every option in a group of the
description manager. Callbacks and custom setters are added by hand-written
code after the declarations.
"""

import json
import os
import sys

COLUMNS = 22
QUANTITIES = {
    "fractionShownAsPercent": "setQuantity_fractionShownAsPercent",
    "angleIn01": "setQuantity_angleIn01",
    "angleInRadians": "setQuantity_angleInRadians",
    "distance": "setQuantity_distance",
}


class TableError(Exception):
    pass


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def float_literal(text):
    float(text)  # validates the number
    literal = text if any(c in text for c in ".eE") else text + ".0"
    return literal + "f"


def value_expression(kind, text, key):
    """The C++ expression of a value of the option's kind."""
    if kind == "bool":
        if text not in ("0", "1"):
            raise TableError(f"{key}: bool value must be 0 or 1, got {text!r}")
        return f"boolValue({'true' if text == '1' else 'false'})"
    if kind in ("int", "enum"):
        return f"intValue({int(text)})"
    if kind == "float":
        return f"floatValue({float_literal(text)})"
    if kind == "colour":
        parts = text.split()
        if len(parts) != 3:
            raise TableError(f"{key}: a colour needs three numbers, got {text!r}")
        return "colourValue(" + ", ".join(float_literal(p) for p in parts) + ")"
    if kind == "string":
        return f"stringValue({cpp_string(json.loads(text))})"
    raise TableError(f"{key}: unknown type {kind!r}")


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            cells = line.rstrip("\n").split("\t")
            if len(cells) != COLUMNS:
                raise TableError(f"line {number}: {len(cells)} columns, expected {COLUMNS}")
            if int(cells[0]) != len(rows):
                raise TableError(f"line {number}: index {cells[0]} out of order")
            rows.append(cells)
    return rows


def range_calls(row):
    key, kind = row[1], row[3]
    calls = []
    for setter, low, high in (("setSoftRange", row[8], row[9]), ("setHardRange", row[10], row[11])):
        if low == "" and high == "":
            continue
        if low == "" or high == "":
            raise TableError(f"{key}: half a range")
        calls.append(f"d->{setter}({value_expression(kind_of_number(kind, key), low, key)}, "
                     f"{value_expression(kind_of_number(kind, key), high, key)});")
    if row[12] != "":
        calls.append(f"d->step = {value_expression(kind_of_number(kind, key), row[12], key)};")
    return calls


def kind_of_number(kind, key):
    if kind in ("int", "enum"):
        return "int"
    if kind == "float":
        return "float"
    raise TableError(f"{key}: ranges and steps need a number type, not {kind!r}")


def declaration(row, index_of, members):
    (index, key, _slot, kind, default, label, flags, substate, *_rest) = row
    decimals, quantity, units, wrapping = row[13], row[14], row[15], row[16]
    items, help_text, help_copy_of, file_path = row[18], row[19], row[20], row[21]

    label_value = json.loads(label)
    label_expr = "nullptr" if label_value is None else cpp_string(label_value)
    lines = [
        f"  declared[{index}] = manager.newProperty({{group, {int(flags)}u, {int(substate)}u}}, "
        f"offsetof({members}, {key}), {cpp_string(key)}, {value_expression(kind, default, key)}, {label_expr});",
    ]
    body = range_calls(row)
    if decimals != "":
        body.append(f"d->decimals = {int(decimals)};")
    if quantity != "":
        if quantity not in QUANTITIES:
            raise TableError(f"{key}: unknown quantity {quantity!r}")
        body.append(f"d->{QUANTITIES[quantity]}();")
    units_value = json.loads(units)
    if units_value is not None:
        body.append(f"d->setUnitSuffix({cpp_string(units_value)});")
    if wrapping == "1":
        body.append("d->wraps = true;")
    items_value = json.loads(items)
    if items_value is not None:
        if kind != "enum":
            raise TableError(f"{key}: items on a {kind}")
        for value, item_label in items_value:
            body.append(f"d->addEnumItem({cpp_string(item_label)}, {int(value)}, nullptr);")
    if help_copy_of != "":
        source = index_of.get(help_copy_of)
        if source is None or source >= int(index):
            raise TableError(f"{key}: help copied from {help_copy_of!r}, which is not declared before it")
        body.append(f"if (declared[{source}] != nullptr) d->setHelpText(declared[{source}]->componentHelpText(0).ptr());")
    else:
        help_value = json.loads(help_text)
        if help_value is not None:
            body.append(f"d->setHelpText({cpp_string(help_value)});")
    path_value = json.loads(file_path)
    if path_value is not None:
        for pattern in path_value["filters"]:
            body.append(f"d->addFileFilter({cpp_string(pattern)});")
        body.append(f"d->fileButtonText.assign({cpp_string(path_value['action'])});")
        body.append(f"d->fileDialogCaption.assign({cpp_string(path_value['title'])});")
        body.append(f"d->fileDialogFilter.assign({cpp_string(path_value['filter'])});")
        body.append(f"d->noFileText.assign({cpp_string(path_value['empty'])});")
        body.append(f"d->hoverPreview = {'true' if path_value['hover_preview'] else 'false'};")
    if body:
        lines.append(f"  if (PropertyDesc* d = declared[{index}]) {{")
        lines.extend("    " + call for call in body)
        lines.append("  }")
    return lines


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    table, members, function, out_base = sys.argv[1:]
    try:
        rows = read_rows(table)
        index_of = {row[1]: int(row[0]) for row in rows}
        if len(index_of) != len(rows):
            raise TableError("duplicate keys")
        slotted = all(row[2] != "" for row in rows)
        member_order = sorted(rows, key=lambda r: int(r[2])) if slotted else rows
        body = []
        for row in rows:
            body.extend(declaration(row, index_of, members))
    except (TableError, ValueError, KeyError, json.JSONDecodeError) as error:
        sys.exit(f"{table}: {error}")

    name = os.path.basename(out_base)
    source = os.path.basename(table)
    os.makedirs(os.path.dirname(out_base), exist_ok=True)
    with open(out_base + ".h", "w", encoding="utf-8") as header:
        header.write(f"// Generated by generate_options.py from {source}; do not edit.\n")
        header.write("#pragma once\n\n#include \"kutils/containers/string_pool.h\"\n\nnamespace kldx {\n\n")
        header.write("class Property;\nclass PropertyList;\nclass PropertyDescriptionsManager;\n\n")
        header.write(f"// The property of each option, named after its key; the first member is the\n"
                     f"// options' own property list.\nstruct {members} {{\n")
        header.write("  PropertyList* propertyList = nullptr;\n")
        for row in member_order:
            header.write(f"  Property* {row[1]} = nullptr;\n")
        header.write("};\n\n")
        header.write(f"// Declares the {len(rows)} options in `group`, in table order.\n")
        header.write(f"void {function}(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group);\n\n")
        header.write("}  // namespace kldx\n")
    with open(out_base + ".cpp", "w", encoding="utf-8") as code:
        code.write(f"// Generated by generate_options.py from {source}; do not edit.\n")
        code.write(f"#include \"kldx/options/{name}.h\"\n\n#include <array>\n#include <cstddef>\n\n")
        code.write("#include \"kldx/options/option_values.h\"\n#include \"props/kldx_property_desc.h\"\n\n")
        code.write("namespace kldx {\n\n")
        code.write(f"void {function}(PropertyDescriptionsManager& manager, const KUtils::PooledStringRef& group) {{\n")
        code.write(f"  std::array<PropertyDesc*, {len(rows)}> declared{{}};\n")
        code.write("\n".join(body) + "\n}\n\n}  // namespace kldx\n")


if __name__ == "__main__":
    main()
