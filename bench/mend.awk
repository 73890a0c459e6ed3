# What an operator would write instead of sqlmend: the same three changes,
# line by line. Used as a yardstick by bench/run.sh. Usage: awk -f mend.awk BACKUP > NEW
BEGIN {
  functions = "CREATE FUNCTION mchartypmod_in(cstring[])\n    RETURNS int4\n    AS '$libdir/mchar'\n    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;\n\nCREATE FUNCTION mchartypmod_out(int4)\n    RETURNS cstring\n    AS '$libdir/mchar'\n    LANGUAGE C IMMUTABLE RETURNS NULL ON NULL INPUT;\n\n"
  for (i = 1; i <= 2; i++) {
    t = i == 1 ? "mchar" : "mvarchar"
    type[t] = "CREATE TYPE " t " (\n    INTERNALLENGTH = -1,\n    INPUT = " t "_in,\n    OUTPUT = " t "_out,\n    TYPMOD_IN       = mchartypmod_in,\n    TYPMOD_OUT      = mchartypmod_out,\n    RECEIVE\t= " t "_recv,\n    SEND = " t "_send,\n    STORAGE = extended\n);\n\n"
  }
  split("&<  ,&<= ,&=  ,&>= ,&>  ", ops, ",")
  opclasses = opclass("mchar", "mvarchar", "mc_mv") opclass("mvarchar", "mchar", "mv_mc")
}
function opclass(a, b, mixed,    s, g, k, args) {
  s = "CREATE OPERATOR CLASS " a "_case_ops\nFOR TYPE " a " USING btree AS\n"
  for (g = 0; g < 2; g++) {
    args = g == 0 ? "" : "(" a ", " b ")"
    for (k = 1; k <= 5; k++)
      s = s (k == 1 ? "        " : "               ") "OPERATOR        " k "       " ops[k] args ",\n"
    s = s "               FUNCTION        1       " (g == 0 ? a "_case_cmp(" a ", " a ")," : mixed "_case_cmp(" a ", " b ");\n") "\n"
  }
  return s
}
$0 == "CREATE TYPE mchar (" { printf "%s%s", functions, type["mchar"]; skip = 1; next }
$0 == "CREATE TYPE mvarchar (" { printf "%s", type["mvarchar"]; skip = 1; next }
$0 == "REVOKE ALL ON SCHEMA public FROM PUBLIC;" { printf "%s", opclasses }
skip { if ($0 == ");") skip = 0; next }
{ print }
