#!/usr/bin/env python3
"""sqlmend --check --json on a table of backups, each report read by a JSON
reader and held against what the backup holds.
Usage: check_json_test.py SQLMEND_BINARY SOURCE_DIR"""
import json
import lzma
import os
import subprocess
import sys
import tempfile

sqlmend, source = sys.argv[1], sys.argv[2]
M = b"CREATE TYPE mchar (\n"
V = b"CREATE TYPE mvarchar (\n"
R = b"REVOKE ALL ON SCHEMA public FROM PUBLIC;\n"
sample = open(os.path.join(source, "examples/backup.sql"), "rb").read()
patched = open(os.path.join(source, "examples/backup.patched.sql"), "rb").read()


def position(backup, line):
    offset = backup.index(line)
    return {"line": backup.count(b"\n", 0, offset) + 1, "offset": offset}


def trigger(backup, line, closes, data=None, at=None, inside=None, rest_of_line=None, met_before=None):
    where = position(backup, line) if at is None else {"line": backup.count(b"\n", 0, at) + 1, "offset": at}
    if data is not None:
        inside = {"what": "table_data", "line": data["copy_line"], "offset": where["offset"]}
    return dict(where, text=line.decode().rstrip("\n"), form="trigger_line", replaces_statement=line != R,
                closes_at_line=closes, inside_table_data=data, inside=inside, rest_of_line=rest_of_line,
                met_before_on_line=met_before)


def began(what, backup, text):
    """Where something the lexer is inside began: the first byte of `text`."""
    return {"what": what, "line": backup.count(b"\n", 0, backup.index(text)) + 1, "offset": backup.index(text)}


def classes_before(backup):
    return {"line": position(backup, R)["line"], "text": R.decode().rstrip("\n")}


missing = ("a patch would add no operator classes: no line 'REVOKE ALL ON SCHEMA public FROM PUBLIC;' outside "
           "table data takes them, so a restore of the new file lacks mchar_case_ops and mvarchar_case_ops")


old_types = M + b"  x\n);\n" + V + b"  y\n);\n"
rows = old_types + b"COPY public.t (a) FROM stdin;\n" + R + b"\\.\n"
revoke_first = R + old_types
odd = b"x\n\x01CREATE TYPE mchar ( \xff\n" + b"CREATE TYPE \"mchar\" (\n" + M + b");\n"
# What the lexer knows: a row of pg_dump --inserts and a function's body
# that hold trigger lines, a trigger line after the first 44 bytes of a line,
# one met again in the same database (not in the next), and a string that
# never closes.
inserts = old_types + b"INSERT INTO public.t VALUES (1, 'a\n" + R + b"b');\n" + R
body = (old_types + b"CREATE FUNCTION public.f() RETURNS void\n    LANGUAGE sql\n    AS $_$\n" + M +
        b");\n$_$;\n" + R)
cut = old_types + b"x" * 44 + R
again = old_types + R + b"\\connect other\n" + R + R
unclosed = old_types + R + b"SELECT 'it''s\n" + M
mark_in_comment = old_types + b"/*\nCREATE FUNCTION mchartypmod_in(cstring[])\n*/\n" + R
cases = [
    ("the sample", sample, {
        "trigger_lines": [trigger(sample, M, 97), trigger(sample, V, 165), trigger(sample, R, None)],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "operator_classes_before": classes_before(sample)}),
    ("the patched sample", patched, {
        "trigger_lines": [],
        "already_patched": dict(position(patched, b"CREATE FUNCTION mchartypmod_in"),
                                text="CREATE FUNCTION mchartypmod_in(cstring[])",
                                like="CREATE FUNCTION mchartypmod_in(cstring[])", inside_table_data=None,
                                inside=None, rest_of_line=None),
        "near_misses": [], "verdict": "backup file is already patched", "exit_status": 1}),
    ("an empty backup", b"", {
        "trigger_lines": [], "already_patched": None, "near_misses": [],
        "verdict": "Can't find 2 cut", "exit_status": 1}),
    ("near misses among odd bytes", b"CREATE TYPE public.mchar (\r\n" + odd, {
        "trigger_lines": [trigger(odd, M, 6) | {"line": 5, "offset": 28 + odd.index(M)}],
        "already_patched": None,
        "near_misses": [
            {"line": 1, "offset": 0, "text": "CREATE TYPE public.mchar (\r", "like": "CREATE TYPE mchar (",
             "like_a_patched_line": False, "why": ["schema_qualified", "carriage_return"]},
            {"line": 4, "offset": 28 + odd.index(b"CREATE TYPE \""), "text": "CREATE TYPE \"mchar\" (",
             "like": "CREATE TYPE mchar (", "like_a_patched_line": False, "why": ["quoted_name"]},
        ],
        "verdict": "Can't find 1 cut", "exit_status": 1}),
    ("a trigger line as a row of a table", rows, {
        "trigger_lines": [trigger(rows, M, 3), trigger(rows, V, 6),
                          trigger(rows, R, None, {"table": "public.t", "copy_line": 7})],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": "a patch would change table data (1 trigger line inside it); " + missing,
        "operator_classes_missing": True, "check_exit_status": 1}),
    ("both types and no REVOKE line", old_types, {
        "trigger_lines": [trigger(old_types, M, 3), trigger(old_types, V, 6)],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": missing, "operator_classes_missing": True, "check_exit_status": 1}),
    ("the REVOKE line before the types", revoke_first, {
        "trigger_lines": [trigger(revoke_first, R, None), trigger(revoke_first, M, 4), trigger(revoke_first, V, 7)],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": "the operator classes would come before their types (REVOKE on line 1, the first "
                            "replaced statement on line 2)",
        "operator_classes_before_types": {"revoke_line": 1, "type_line": 2}, "check_exit_status": 1,
        "operator_classes_before": classes_before(revoke_first)}),
    ("a trigger line inside a string of an INSERT", inserts, {
        "trigger_lines": [trigger(inserts, M, 3), trigger(inserts, V, 6),
                          trigger(inserts, R, None, inside=began("string", inserts, b"'a")),
                          trigger(inserts, R, None, at=inserts.rindex(R))],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": "a patch would change strings, bodies or comments (1 trigger line inside them)",
        "check_exit_status": 1,
        "operator_classes_before": classes_before(inserts)}),
    ("a trigger line inside a function's body", body, {
        "trigger_lines": [trigger(body, M, 3), trigger(body, V, 6),
                          trigger(body, M, 11, at=body.rindex(M), inside=began("dollar_body", body, b"$_$")),
                          trigger(body, R, None)],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": "a patch would change strings, bodies or comments (1 trigger line inside them)",
        "check_exit_status": 1,
        "operator_classes_before": classes_before(body)}),
    ("a trigger line after 44 bytes of a line", cut, {
        "trigger_lines": [trigger(cut, M, 3), trigger(cut, V, 6),
                          trigger(cut, R, None, rest_of_line={"line_offset": cut.index(b"x" * 44)})],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": "a patch would cut into longer lines (1 trigger line that is the rest of one)",
        "check_exit_status": 1,
        "operator_classes_before": classes_before(cut)}),
    ("a trigger line met again in one database", again, {
        "trigger_lines": [trigger(again, M, 3), trigger(again, V, 6), trigger(again, R, None),
                          trigger(again, R, None, at=again.index(R, again.index(b"\\connect"))),
                          trigger(again, R, None, at=again.rindex(R), met_before=9)],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "restore_problems": "a patch would write the operator classes into a database where it replaces no type "
                            "statement (REVOKE on line 9), and a restore cannot create them there without their "
                            "types; a restore of the new file would create objects twice (1 trigger line met "
                            "again in one database)",
        "operator_classes_without_types": {"revoke_line": 9},
        "check_exit_status": 1,
        "operator_classes_before": classes_before(again)}),
    ("a string that never closes", unclosed, {
        "trigger_lines": [trigger(unclosed, M, 3), trigger(unclosed, V, 6), trigger(unclosed, R, None),
                          trigger(unclosed, M, None, at=unclosed.rindex(M),
                                  inside=began("string", unclosed, b"'it"))],
        "already_patched": None, "near_misses": [], "verdict": "Can't find finish 4 cut", "exit_status": 1,
        "restore_problems": "a patch would change strings, bodies or comments (1 trigger line inside them); the "
                            "string constant that begins on line 8 never closes (the lexer reads the rest of the "
                            "backup as part of it)",
        "unclosed": began("string", unclosed, b"'it"), "check_exit_status": 1,
        "operator_classes_before": classes_before(unclosed)}),
    ("a line only a patch writes inside a comment", mark_in_comment, {
        "trigger_lines": [trigger(mark_in_comment, M, 3), trigger(mark_in_comment, V, 6)],
        "already_patched": dict(position(mark_in_comment, b"CREATE FUNCTION"),
                                text="CREATE FUNCTION mchartypmod_in(cstring[])",
                                like="CREATE FUNCTION mchartypmod_in(cstring[])", inside_table_data=None,
                                inside=began("comment", mark_in_comment, b"/*"), rest_of_line=None),
        "near_misses": [], "verdict": "backup file is already patched", "exit_status": 1}),
    ("an xz backup whose writer gave it no check", lzma.compress(sample, check=lzma.CHECK_NONE), {
        "trigger_lines": [trigger(sample, M, 97), trigger(sample, V, 165), trigger(sample, R, None)],
        "already_patched": None, "near_misses": [], "verdict": "All success", "exit_status": 0,
        "unverified_format": "xz", "operator_classes_before": classes_before(sample)}),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    for name, backup, want in cases:
        path = os.path.join(work, "backup.sql")
        with open(path, "wb") as f:
            f.write(backup)
        run = subprocess.run([sqlmend, "--check", "--json", path], capture_output=True)
        try:
            got = json.loads(run.stdout)
        except ValueError as e:
            print(f"{name}: not JSON ({e}): {run.stdout!r}")
            failures += 1
            continue
        want = dict({"restore_problems": None, "operator_classes_before_types": None,
                     "operator_classes_without_types": None, "unverified_format": None,
                     "operator_classes_before": None, "operator_classes_missing": False,
                     "unclosed": None, "check_exit_status": want["exit_status"]}, **want)
        want = dict(want, backup=path, trigger_lines_not_shown=0, near_misses_not_shown=0)
        # The reason a patch would give: none on success, words on a failure.
        reason = got.get("reason")
        want["reason"] = reason
        problems = [] if (reason is None) == (want["exit_status"] == 0) else [f"reason {reason!r}"]
        problems += [f"{key}: {got.get(key)!r}, expected {value!r}"
                    for key, value in want.items() if got.get(key) != value]
        if sorted(got) != sorted(want):
            problems.append(f"fields {sorted(got)}")
        if run.returncode != want["check_exit_status"]:
            problems.append(f"exit status {run.returncode}")
        if problems:
            failures += 1
            print(f"{name}:\n  " + "\n  ".join(problems))
        else:
            print(f"ok: {name}")

    # Whatever fails, one JSON object: a backup that cannot be opened, a
    # truncated compressed one.
    import gzip
    cut = os.path.join(work, "cut.sql.gz")
    with open(cut, "wb") as f:
        f.write(gzip.compress(sample)[:-20])
    custom = os.path.join(work, "custom.dump")
    with open(custom, "wb") as f:
        f.write(b"PGDMP\x01\x0e\x00" + bytes(200))
    corrupt = os.path.join(work, "corrupt.sql.xz")
    with open(corrupt, "wb") as f:
        packed = bytearray(lzma.compress(sample))
        packed[len(packed) // 2] ^= 0xff
        f.write(packed)
    # A check that xz reserves and no liblzma makes (ID 2, four bytes like
    # CRC32's), named in the stream's header and footer.
    unsupported = os.path.join(work, "unsupported.sql.xz")
    with open(unsupported, "wb") as f:
        import zlib
        packed = bytearray(lzma.compress(sample, check=lzma.CHECK_CRC32))
        packed[7] = packed[-3] = 2
        packed[8:12] = zlib.crc32(packed[6:8]).to_bytes(4, "little")
        packed[-12:-8] = zlib.crc32(packed[-8:-2]).to_bytes(4, "little")
        f.write(packed)
    unreadable = os.path.join(work, "unreadable.sql")
    with open(unreadable, "wb") as f:
        f.write(sample)
    os.chmod(unreadable, 0)
    readable_anyway = os.access(unreadable, os.R_OK)  # as root
    for name, path, verdict, reason in [
            ("a missing backup", os.path.join(work, "missing.sql"), "can't open file for read", "No such file"),
            ("a directory", work, "can't open file for read", "Is a directory"),
            ("a backup without read permission", unreadable, "can't open file for read", "Permission denied"),
            ("a pg_dump custom-format archive", custom, "can't open file for Write", "pg_restore -f - FILE"),
            ("a truncated gzip backup", cut, "can't open file for Write", "truncated gzip data"),
            ("a corrupt xz backup", corrupt, "can't open file for Write", "corrupt xz data"),
            ("an xz backup with a check no liblzma makes", unsupported, "can't open file for Write",
             "unsupported type of integrity check")]:
        if path == unreadable and readable_anyway:
            print(f"skipped: {name} (run as root)")
            continue
        run = subprocess.run([sqlmend, "--check", "--json", path], capture_output=True)
        try:
            got = json.loads(run.stdout)
        except ValueError as e:
            failures += 1
            print(f"{name}: not JSON ({e}): {run.stdout!r}")
            continue
        if (got.get("verdict") != verdict or reason not in (got.get("reason") or "") or run.returncode != 1
                or got.get("check_exit_status") != 1 or reason not in run.stderr.decode()):
            failures += 1
            print(f"{name}: {got}, status {run.returncode}, stderr {run.stderr!r}")
        else:
            print(f"ok: {name}")

    # A backup as a current pg_dump writes it, with --schema-qualified: its
    # type statements are trigger lines, and the operator classes go before
    # the end of the database's dump.
    current = (b"SELECT pg_catalog.set_config('search_path', '', false);\n"
               b"CREATE TYPE public.mchar (\n  x\n);\nCREATE TYPE \"S 1\".mvarchar (\n  y\n);\n"
               b"--\n-- PostgreSQL database dump complete\n--\n")
    path = os.path.join(work, "current.sql")
    with open(path, "wb") as f:
        f.write(current)
    run = subprocess.run([sqlmend, "--check", "--json", "--schema-qualified", path], capture_output=True)
    got = json.loads(run.stdout)
    standing = dict(inside_table_data=None, inside=None, rest_of_line=None, met_before_on_line=None)
    want = [dict(position(current, b"CREATE TYPE public"), text="CREATE TYPE public.mchar (", form="schema_qualified",
                 replaces_statement=True, closes_at_line=4, **standing),
            dict(position(current, b"CREATE TYPE \"S"), text="CREATE TYPE \"S 1\".mvarchar (",
                 form="schema_qualified", replaces_statement=True, closes_at_line=7, **standing),
            dict(position(current, b"--\n"), text="--", form="dump_end", replaces_statement=False,
                 closes_at_line=None, **standing)]
    if (got["trigger_lines"] != want or got["near_misses"] != [] or got["verdict"] != "All success"
            or got["operator_classes_before"] != {"line": 8, "text": "-- PostgreSQL database dump complete"}
            or run.returncode != 0):
        failures += 1
        print(f"a current pg_dump's backup: {got}, status {run.returncode}")
    else:
        print("ok: a current pg_dump's backup, --schema-qualified")

    # Standard error appended to the backup (2>>BACKUP) takes nothing: the
    # reason is in the object, and standard output is that object alone.
    path = os.path.join(work, "err.sql")
    with open(path, "wb") as f:
        f.write(sample)
    with open(path, "ab") as err:
        run = subprocess.run([sqlmend, "--check", "--json", path], stdout=subprocess.PIPE, stderr=err)
    try:
        got = json.loads(run.stdout)
        ok = ("standard error is this backup" in got["reason"] and run.returncode == 1
              and open(path, "rb").read() == sample)
    except ValueError as e:
        got, ok = f"not one JSON object ({e}): {run.stdout!r}", False
    if ok:
        print("ok: standard error appended to the backup")
    else:
        failures += 1
        print(f"standard error appended to the backup: {got}, status {run.returncode}")

    # A line that is no near miss but holds a byte that is no UTF-8 never
    # breaks the JSON; nor does a name that is not UTF-8.
    path = os.path.join(work.encode(), b"b\xff.sql")
    with open(path, "wb") as f:
        f.write(b"CREATE TYPE mchar ( \xff\n")
    run = subprocess.run([sqlmend, b"--check", b"--json", path], capture_output=True)
    got = json.loads(run.stdout)
    if not got["backup"].endswith("b\ufffd.sql") or run.returncode != 1:
        failures += 1
        print(f"a name that is not UTF-8: {got['backup']!r}, status {run.returncode}")

print(f"{failures} failed")
sys.exit(1 if failures else 0)
