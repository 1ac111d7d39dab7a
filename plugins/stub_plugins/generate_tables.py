#!/usr/bin/env python3
"""Writes the type and declaration tables of the placeholder plug-in library.

Usage: generate_tables.py TYPES.tsv PARAMS.tsv OUT_BASE

TYPES.tsv has one line per type, in registration order, with the columns name,
type id, kind ids (comma separated, may be empty) and number of declarations.
PARAMS.tsv has one line per declaration, types in registration order and
declarations in declaration order, with the columns type, index, name, kind,
count, default, help, meta, alias and transform flag. Help, meta and string
defaults are JSON string literals or the bare word null. Neither file has a
header line. The script checks that both files agree and writes OUT_BASE.h (the
numbers of rows) and OUT_BASE.cpp (the tables declared in src/stub_tables.h).
"""

import json
import sys

# Declaration kind -> (enumerator, number of float components of the default).
KINDS = {
    "Bool": ("Bool", 0),
    "Int": ("Int", 0),
    "Float": ("Float", 1),
    "Double": ("Double", 0),
    "Color": ("Color", 3),
    "AColor": ("AColor", 4),
    "Vector": ("Vector", 3),
    "Matrix": ("Matrix", 0),
    "Transform": ("Transform", 0),
    "String": ("String", 0),
    "Plugin": ("Plugin", 0),
    "Texture": ("Texture", 4),
    "TextureFloat": ("TextureFloat", 1),
    "TextureInt": ("TextureInt", 0),
    "TextureVector": ("TextureVector", 3),
    "TextureMatrix": ("TextureMatrix", 0),
    "TextureTransform": ("TextureTransform", 0),
    "OutputTexture": ("OutputTexture", 0),
    "OutputTextureFloat": ("OutputTextureFloat", 0),
    "OutputTextureInt": ("OutputTextureInt", 0),
    "OutputTextureVector": ("OutputTextureVector", 0),
    "OutputTextureTransform": ("OutputTextureTransform", 0),
    "ParamType12": ("List", 0),
}

INT32_MIN = -(2**31)


class TableError(Exception):
    pass


def c_string(text):
    """A C++ literal of a text (or nullptr), escaping every byte that needs it."""
    if text is None:
        return "nullptr"
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def json_text(field, where):
    if field == "null":
        return None
    try:
        value = json.loads(field)
    except json.JSONDecodeError as error:
        raise TableError("%s: bad text %r: %s" % (where, field, error))
    if not isinstance(value, str):
        raise TableError("%s: not a text: %r" % (where, field))
    return value


def float_literal(text, where):
    float(text)  # rejects anything that is not a number
    if any(c in text for c in ".eE"):
        return text + "f"
    return text + ".0f"


def int_literal(text, where):
    value = int(text)
    if not INT32_MIN <= value < 2**31:
        raise TableError("%s: integer out of range: %s" % (where, text))
    return "INT32_MIN" if value == INT32_MIN else str(value)


def declaration(fields, where):
    _, _, name, kind, count, default, help_, meta, alias, flag = fields
    if kind not in KINDS:
        raise TableError("%s: unknown kind %s" % (where, kind))
    enumerator, components = KINDS[kind]
    has_default = default not in ("none", "-")
    count_value = -1 if count == "-" else int(count)
    int_value, double_value, floats, accepted, text = "0", "0", [], "0", "nullptr"
    if kind == "Bool":
        if default not in ("0", "1"):
            raise TableError("%s: bad boolean %s" % (where, default))
        int_value = default
    elif kind in ("Int", "TextureInt") and has_default:
        int_value = int_literal(default, where)
    elif kind == "Double":
        float(default)
        double_value = default
    elif kind == "String":
        text = c_string(json_text(default, where))
    elif kind == "Plugin":
        accepted = str(int(default)) + "ULL"
    elif components and has_default:
        parts = default.split(" ")
        if len(parts) != components:
            raise TableError("%s: %d components expected: %s" % (where, components, default))
        floats = [float_literal(p, where) for p in parts]
    elif kind in ("Matrix", "Transform", "TextureMatrix", "TextureTransform") and has_default:
        if default != "identity":
            raise TableError("%s: only identity defaults are known: %s" % (where, default))
    if kind == "Transform" and flag not in ("0", "1"):
        raise TableError("%s: transform without flag" % where)
    flag_value = flag if kind == "Transform" else "0"
    return "{%s, DeclKind::%s, %s, %s, %d, %s, %s, {%s}, %s, %s, %s, %s, %s}" % (
        c_string(name), enumerator, "true" if has_default else "false", flag_value, count_value,
        int_value, double_value, ", ".join(floats), accepted, text,
        c_string(json_text(help_, where)), c_string(json_text(meta, where)),
        c_string(alias) if alias else "nullptr")


def read_lines(path, columns):
    rows = []
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != columns:
                raise TableError("%s:%d: %d columns expected" % (path, number, columns))
            rows.append(fields)
    return rows


def generate(types_path, params_path):
    types = read_lines(types_path, 4)
    params = read_lines(params_path, 10)
    out = ["// Generated by generate_tables.py from data/types.tsv and data/params.tsv.",
           '#include "stub_tables.h"', "", "#include <cstdint>", "", "namespace stub_plugins {",
           "namespace {", ""]
    kind_lists, rows, type_rows = {}, [], []
    position = 0
    for name, type_id, kind_ids, count in types:
        ids = tuple(kind_ids.split(",")) if kind_ids else ()
        if ids not in kind_lists:
            kind_lists[ids] = "kKindIds%d" % len(kind_lists)
        first = position
        for index in range(int(count)):
            if position >= len(params):
                raise TableError("%s: declarations missing" % name)
            fields = params[position]
            where = "%s:%d" % (params_path, position + 1)
            if fields[0] != name or int(fields[1]) != index:
                raise TableError("%s: %s declaration %d expected" % (where, name, index))
            rows.append(declaration(fields, where))
            position += 1
        type_rows.append("{%s, %sULL, %s, %d, %d, %d}" % (
            c_string(name), int(type_id), kind_lists[ids], len(ids), first, int(count)))
    if position != len(params):
        raise TableError("%s: %d declarations of no type" % (params_path, len(params) - position))
    for ids, symbol in kind_lists.items():
        values = ", ".join(i + "ULL" for i in ids) if ids else "0"
        out.append("constexpr uint64_t %s[] = {%s};" % (symbol, values))
    out += ["", "}  // namespace", "", "const ParamRow kParamRows[] = {"]
    out += ["    %s," % row for row in rows]
    out += ["};", "", "const TypeRow kTypeRows[] = {"]
    out += ["    %s," % row for row in type_rows]
    out += ["};", "", "}  // namespace stub_plugins", ""]
    counts = ["// Generated by generate_tables.py: the numbers of table rows.", "#pragma once", "",
              "#include <cstddef>", "", "namespace stub_plugins {", "",
              "inline constexpr size_t kTypeRowCount = %d;" % len(type_rows),
              "inline constexpr size_t kParamRowCount = %d;" % len(rows), "", "}  // namespace stub_plugins", ""]
    return "\n".join(out), "\n".join(counts)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    try:
        tables, counts = generate(argv[1], argv[2])
    except (TableError, ValueError) as error:
        sys.stderr.write("generate_tables.py: %s\n" % error)
        return 1
    for suffix, text in ((".h", counts), (".cpp", tables)):
        with open(argv[3] + suffix, "w", encoding="utf-8") as handle:
            handle.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
