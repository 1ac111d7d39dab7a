"""Text helpers of the scripts that turn the plug-in libraries' TSV data files
into C++ tables: reading the files and writing C++ literals."""

import json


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
    """The text of a JSON string literal, or None for the bare word null."""
    if field == "null":
        return None
    try:
        value = json.loads(field)
    except json.JSONDecodeError as error:
        raise TableError("%s: bad text %r: %s" % (where, field, error))
    if not isinstance(value, str):
        raise TableError("%s: not a text: %r" % (where, field))
    return value


def float_literal(text):
    """A C++ float literal of a number as written."""
    float(text)  # rejects anything that is not a number
    return text + ("f" if any(c in text for c in ".eE") else ".0f")


def read_lines(path, columns):
    """The lines of a TSV file without header, each split into `columns` fields."""
    rows = []
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != columns:
                raise TableError("%s:%d: %d columns expected" % (path, number, columns))
            rows.append(fields)
    return rows
