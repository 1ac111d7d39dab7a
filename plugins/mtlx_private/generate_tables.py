#!/usr/bin/env python3
"""Writes the descriptor, declaration and helper-parameter tables of the
MaterialX plug-in library.

Usage: generate_tables.py DESCRIPTORS.tsv PARAMS.tsv PARAM_TABLES.tsv OUT_BASE

DESCRIPTORS.tsv: one line per descriptor in registration order: name, type id,
meta (JSON text), interface ids (comma separated), number of declarations,
output kind of the node's instances ("-" for types outside the node framework) and
helper table (a key of PARAM_TABLES.tsv, "empty" for the end record alone, or
empty for none).
PARAMS.tsv: one line per declaration, descriptors in registration order: name
of the descriptor, index, parameter name, declaration code, count, default and
description (JSON text or null).
PARAM_TABLES.tsv: one line per helper-table row: key, index, parameter name,
type code (0 int, 1 float, 2 colour, 3 colour with alpha, 7 string) and
default (a number, four numbers or a JSON text).
None of the files has a header line. The script checks that the files agree
and writes OUT_BASE.h (row counts and the helper tables) and OUT_BASE.cpp (the
rows declared in src/mtlx_tables.h).
"""

import re
import os
import sys

sys.dont_write_bytecode = True  # keeps the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from table_text import TableError, c_string, float_literal, json_text, read_lines  # noqa: E402

# Declaration code -> (enumerator, has a default, number of float components).
CODES = {
    "Tf": ("TextureFloat", True, 1),
    "Tf-": ("TextureFloat", False, 0),
    "Ti": ("TextureInt", True, 0),
    "Tc": ("TextureColor", True, 3),
    "Ta": ("TextureAColor", True, 4),
    "T-": ("TextureAColor", False, 0),
    "Tm": ("TextureMatrix", True, 0),
    "Tt": ("TextureTransform", True, 0),
    "i": ("Int", True, 0),
    "i[]": ("Int", True, 0),
    "f": ("Float", True, 1),
    "s": ("String", True, 0),
    "p": ("Plugin", True, 0),
    "o": ("OutputTexture", False, 0),
    "of": ("OutputTextureFloat", False, 0),
}

IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def int_literal(text, where):
    value = int(text)
    if not -(2**31) < value < 2**31:
        raise TableError("%s: integer out of range: %s" % (where, text))
    return str(value)


def declaration(fields, where):
    _, _, name, code, count, default, description = fields
    if code not in CODES:
        raise TableError("%s: unknown declaration code %s" % (where, code))
    enumerator, has_default, components = CODES[code]
    if has_default == (default in ("none", "-")):
        raise TableError("%s: default %s does not suit %s" % (where, default, code))
    expected_count = "-" if code in ("o", "of") else ("0" if code == "i[]" else "-1")
    if count != expected_count:
        raise TableError("%s: count %s expected for %s" % (where, expected_count, code))
    zero, int_value, floats, accepted, text = "false", "0", [], "0", "nullptr"
    if code in ("Ti", "i", "i[]"):
        int_value = int_literal(default, where)
    elif code == "s":
        text = c_string(json_text(default, where))
    elif code == "p":
        accepted = str(int(default)) + "ULL"
    elif code in ("Tm", "Tt"):
        if default not in ("identity", "zero"):
            raise TableError("%s: identity or zero expected: %s" % (where, default))
        zero = "true" if default == "zero" else "false"
    elif components and has_default:
        parts = default.split(" ")
        if len(parts) != components:
            raise TableError("%s: %d components expected: %s" % (where, components, default))
        floats = [float_literal(p) for p in parts]
    return "{%s, MtlxDecl::%s, %s, %s, %s, %s, {%s}, %s, %s, %s}" % (
        c_string(name), enumerator, "true" if has_default else "false", zero,
        "0" if code == "i[]" else "-1", int_value, ", ".join(floats), accepted, text,
        c_string(json_text(description, where)))


def helper_value(code, default, where):
    """The TaggedValue expression of one helper-table default."""
    if code == "0" or code == "1":
        return "KUtils::TaggedValue::number(%s)" % repr(float(default))
    if code == "2" or code == "3":
        parts = [float_literal(p) for p in default.split(" ")]
        if len(parts) != 4:
            raise TableError("%s: four components expected: %s" % (where, default))
        return "KUtils::TaggedValue::acolor(KUtils::AColor{KUtils::Color{%s, %s, %s}, %s})" % tuple(parts)
    if code == "7":
        return "KUtils::TaggedValue::text(KUtils::CharString(%s))" % c_string(json_text(default, where))
    raise TableError("%s: unknown type code %s" % (where, code))


def helper_tables(path):
    """The tables in order of first appearance: key -> list of row texts."""
    tables = {}
    for number, (key, index, name, code, default) in enumerate(read_lines(path, 5), 1):
        where = "%s:%d" % (path, number)
        if not IDENTIFIER.match(key) or key == "empty":
            raise TableError("%s: bad table key %s" % (where, key))
        rows = tables.setdefault(key, [])
        if int(index) != len(rows):
            raise TableError("%s: row %d of %s expected" % (where, len(rows), key))
        rows.append("{%s, %s, %s}" % (c_string(name), code, helper_value(code, default, where)))
    return tables


def generate(descriptors_path, params_path, tables_path):
    descriptors = read_lines(descriptors_path, 7)
    params = read_lines(params_path, 7)
    tables = helper_tables(tables_path)
    table_index = {"empty": 0}
    for key in tables:
        table_index[key] = len(table_index)
    used = set()

    interface_lists, param_rows, desc_rows = {}, [], []
    position = 0
    for name, type_id, meta, interfaces, count, kind, table in descriptors:
        where = "%s: %s" % (descriptors_path, name)
        if not 0 <= int(type_id) < 2**32:
            raise TableError("%s: type id out of range" % where)
        ids = tuple(interfaces.split(","))
        if ids not in interface_lists:
            interface_lists[ids] = "kInterfaces%d" % len(interface_lists)
        if table and table not in table_index:
            raise TableError("%s: unknown helper table %s" % (where, table))
        used.add(table)
        first = position
        for index in range(int(count)):
            if position >= len(params):
                raise TableError("%s: declarations missing" % where)
            fields = params[position]
            at = "%s:%d" % (params_path, position + 1)
            if fields[0] != name or int(fields[1]) != index:
                raise TableError("%s: %s declaration %d expected" % (at, name, index))
            param_rows.append(declaration(fields, at))
            position += 1
        if kind != "-" and not 0 <= int(kind) <= 28:
            raise TableError("%s: output kind out of range: %s" % (where, kind))
        desc_rows.append("{%s, %sULL, %s, %s, %d, %d, %d, %d, %d}" % (
            c_string(name), int(type_id), c_string(json_text(meta, where)), interface_lists[ids], len(ids),
            first, int(count), table_index[table] if table else -1, -1 if kind == "-" else int(kind)))
    if position != len(params):
        raise TableError("%s: %d declarations of no descriptor" % (params_path, len(params) - position))
    unused = set(tables) - used
    if unused:
        raise TableError("%s: tables no descriptor uses: %s" % (tables_path, ", ".join(sorted(unused))))

    source = ["// Generated by generate_tables.py from the files in data/.", '#include "mtlx_tables.h"', "",
              "#include <cstdint>", "", "namespace mtlx_private {", "namespace {", ""]
    for ids, symbol in interface_lists.items():
        source.append("constexpr uint64_t %s[] = {%s};" % (symbol, ", ".join(i + "ULL" for i in ids)))
    source += ["", "}  // namespace", "", "const MtlxParamRow kParamRows[] = {"]
    source += ["    %s," % row for row in param_rows]
    source += ["};", "", "const MtlxDescRow kDescRows[] = {"]
    source += ["    %s," % row for row in desc_rows]
    source += ["};", "", "}  // namespace mtlx_private", ""]

    end = "{nullptr, 0, KUtils::TaggedValue()}"
    header = ["// Generated by generate_tables.py: row counts and the helper-parameter tables.", "#pragma once", "",
              "#include <cstddef>", "", '#include "mtlx_param_default.h"', "", "namespace mtlx_private {", "",
              "inline constexpr size_t kDescRowCount = %d;" % len(desc_rows),
              "inline constexpr size_t kParamRowCount = %d;" % len(param_rows),
              "inline constexpr size_t kParamTableCount = %d;" % len(table_index), "",
              "// Every helper-parameter table, each closed by its end record. Built",
              "// once while the library loads; the addresses of its members stay put.",
              "struct MtlxParamTableSet {",
              "  MtlxParamTableSet() = default;",
              "  MtlxParamTableSet(const MtlxParamTableSet&) = delete;",
              "  MtlxParamTableSet& operator=(const MtlxParamTableSet&) = delete;", "",
              "  MtlxParamDefault empty[1] = {%s};" % end]
    for key, rows in tables.items():
        header.append("  MtlxParamDefault %s[%d] = {%s, %s};" % (key, len(rows) + 1, ", ".join(rows), end))
    header += ["  // By the index a descriptor row names.",
               "  const MtlxParamDefault* const byIndex[kParamTableCount] = {%s};" % ", ".join(
                   ["empty"] + list(tables)),
               "};", "", "}  // namespace mtlx_private", ""]
    return "\n".join(source), "\n".join(header)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    try:
        source, header = generate(argv[1], argv[2], argv[3])
    except (TableError, ValueError) as error:
        sys.stderr.write("generate_tables.py: %s\n" % error)
        return 1
    for suffix, text in ((".h", header), (".cpp", source)):
        with open(argv[4] + suffix, "w", encoding="utf-8") as handle:
            handle.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
