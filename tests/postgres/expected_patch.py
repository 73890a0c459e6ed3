#!/usr/bin/env python3
"""Writes what sqlmend should make of a plain dump, by its own simple logic:
line by line, the two legacy type statements replaced up to their closing
");" line, the operator classes inserted before the REVOKE line.
Usage: expected_patch.py DUMP > EXPECTED"""
import sys

FUNCTIONS = """CREATE FUNCTION mchartypmod_in(cstring[])
    RETURNS int4
    AS '$libdir/mchar'
    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;

CREATE FUNCTION mchartypmod_out(int4)
    RETURNS cstring
    AS '$libdir/mchar'
    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;

"""


def type_text(t):
    return f"""CREATE TYPE {t} (
    INTERNALLENGTH = -1,
    INPUT = {t}_in,
    OUTPUT = {t}_out,
    TYPMOD_IN       = mchartypmod_in,
    TYPMOD_OUT      = mchartypmod_out,
    RECEIVE\t= {t}_recv,
    SEND = {t}_send,
    STORAGE = extended
);

"""


def opclass(a, b, mixed):
    ops = ["&<  ", "&<= ", "&=  ", "&>= ", "&>  "]
    out = f"CREATE OPERATOR CLASS {a}_case_ops\nFOR TYPE {a} USING btree AS\n"
    for args, fn, end in (("", f"{a}_case_cmp({a}, {a})", ","), (f"({a}, {b})", f"{mixed}_case_cmp({a}, {b})", ";\n")):
        for k, op in enumerate(ops):
            out += " " * (8 if k == 0 else 15) + f"OPERATOR        {k + 1}       {op}{args},\n"
        out += " " * 15 + f"FUNCTION        1       {fn}{end}\n"
    return out


OPCLASSES = opclass("mchar", "mvarchar", "mc_mv") + opclass("mvarchar", "mchar", "mv_mc")
REPLACE = {b"CREATE TYPE mchar (\n": FUNCTIONS + type_text("mchar"), b"CREATE TYPE mvarchar (\n": type_text("mvarchar")}
REVOKE = b"REVOKE ALL ON SCHEMA public FROM PUBLIC;\n"

out = sys.stdout.buffer
dropping = False
with open(sys.argv[1], "rb") as f:
    for line in f:
        if dropping:
            dropping = line != b");\n"
        elif line in REPLACE:
            out.write(REPLACE[line].encode())
            dropping = True
        else:
            if line == REVOKE:
                out.write(OPCLASSES.encode())
            out.write(line)
