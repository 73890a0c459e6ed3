/*
 * A stand-in for the server module of the types mchar and mvarchar, loaded as
 * '$libdir/mchar' by the restore tests. It provides what sqlmend's patch and
 * the tests' backups name, no more:
 *
 * - both types hold text as it was given, in the database's encoding (no
 *   blank padding); their input, output, receive and send work as text's;
 * - the type modifier is the maximum length in characters, and a longer
 *   value is refused (never cut) by the input and receive functions, which
 *   get the modifier as COPY passes it, and by the length coercion
 *   functions, which INSERT and casts call through CREATE CAST;
 * - ordinary comparisons order the bytes, as text does in the C collation;
 *   the case-insensitive ones (the operators &< ... &>, within each type and
 *   across them) compare the values lower-cased by the server's own
 *   lower(), under the database's default collation.
 *
 * Build: cc -shared -fPIC -I$(pg_config --includedir-server) -o mchar.so mchar_standin.c
 */
#include "postgres.h"

#include "catalog/pg_collation.h"
#include "fmgr.h"
#include "libpq/pqformat.h"
#include "mb/pg_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/formatting.h"

PG_MODULE_MAGIC;

/* The longest modifier, as varchar's. */
#define MAX_LENGTH (10 * 1024 * 1024)

/* A modifier below zero means no limit. */
static void
check_length(const char *type_name, const char *s, int nbytes, int32 typmod)
{
	if (typmod >= 0 && pg_mbstrlen_with_len(s, nbytes) > typmod)
		ereport(ERROR,
				(errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
				 errmsg("value too long for type %s(%d)", type_name, (int) typmod)));
}

/*
 * The server passes the modifier as the third argument of an input or
 * receive function (COPY passes the column's); a direct call in SQL may give
 * only the first.
 */
static int32
typmod_argument(FunctionCallInfo fcinfo)
{
	return PG_NARGS() > 2 ? PG_GETARG_INT32(2) : -1;
}

static Datum
value_in(FunctionCallInfo fcinfo, const char *type_name)
{
	char	   *s = PG_GETARG_CSTRING(0);

	check_length(type_name, s, (int) strlen(s), typmod_argument(fcinfo));
	PG_RETURN_TEXT_P(cstring_to_text(s));
}

static Datum
value_recv(FunctionCallInfo fcinfo, const char *type_name)
{
	StringInfo	buf = (StringInfo) PG_GETARG_POINTER(0);
	int			nbytes;
	char	   *s = pq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);

	check_length(type_name, s, nbytes, typmod_argument(fcinfo));
	PG_RETURN_TEXT_P(cstring_to_text_with_len(s, nbytes));
}

static Datum
value_send(FunctionCallInfo fcinfo)
{
	text	   *t = PG_GETARG_TEXT_PP(0);
	StringInfoData buf;

	pq_begintypsend(&buf);
	pq_sendtext(&buf, VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t));
	PG_RETURN_BYTEA_P(pq_endtypsend(&buf));
}

/* The length coercion: (value, modifier, explicit cast). */
static Datum
value_limit(FunctionCallInfo fcinfo, const char *type_name)
{
	text	   *t = PG_GETARG_TEXT_PP(0);

	check_length(type_name, VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t), PG_GETARG_INT32(1));
	PG_RETURN_DATUM(PG_GETARG_DATUM(0));
}

#define VALUE_FUNCTIONS(type) \
	PG_FUNCTION_INFO_V1(type##_in); \
	Datum type##_in(PG_FUNCTION_ARGS) { return value_in(fcinfo, #type); } \
	PG_FUNCTION_INFO_V1(type##_out); \
	Datum type##_out(PG_FUNCTION_ARGS) { PG_RETURN_CSTRING(TextDatumGetCString(PG_GETARG_DATUM(0))); } \
	PG_FUNCTION_INFO_V1(type##_recv); \
	Datum type##_recv(PG_FUNCTION_ARGS) { return value_recv(fcinfo, #type); } \
	PG_FUNCTION_INFO_V1(type##_send); \
	Datum type##_send(PG_FUNCTION_ARGS) { return value_send(fcinfo); } \
	PG_FUNCTION_INFO_V1(type##_limit); \
	Datum type##_limit(PG_FUNCTION_ARGS) { return value_limit(fcinfo, #type); }

VALUE_FUNCTIONS(mchar)
VALUE_FUNCTIONS(mvarchar)

/* Shared by both types: mchar(10), mvarchar(150). */
PG_FUNCTION_INFO_V1(mchartypmod_in);
Datum
mchartypmod_in(PG_FUNCTION_ARGS)
{
	ArrayType  *modifiers = PG_GETARG_ARRAYTYPE_P(0);
	int			n;
	int32	   *values = ArrayGetIntegerTypmods(modifiers, &n);

	if (n != 1)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid type modifier: mchar and mvarchar take one length")));
	if (values[0] < 1 || values[0] > MAX_LENGTH)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("length for type mchar or mvarchar must be between 1 and %d, not %d",
						MAX_LENGTH, (int) values[0])));
	PG_RETURN_INT32(values[0]);
}

PG_FUNCTION_INFO_V1(mchartypmod_out);
Datum
mchartypmod_out(PG_FUNCTION_ARGS)
{
	int32		typmod = PG_GETARG_INT32(0);

	PG_RETURN_CSTRING(typmod >= 0 ? psprintf("(%d)", (int) typmod) : pstrdup(""));
}

/*
 * Byte order, then length; with fold, of the values lower-cased as lower()
 * does under the default collation (the types are not collatable).
 */
static int
compare(FunctionCallInfo fcinfo, bool fold)
{
	text	   *a = PG_GETARG_TEXT_PP(0);
	text	   *b = PG_GETARG_TEXT_PP(1);
	const char *as = VARDATA_ANY(a);
	const char *bs = VARDATA_ANY(b);
	size_t		alen = VARSIZE_ANY_EXHDR(a);
	size_t		blen = VARSIZE_ANY_EXHDR(b);
	char	   *afold = NULL;
	char	   *bfold = NULL;
	int			result;

	if (fold)
	{
		as = afold = str_tolower(as, alen, DEFAULT_COLLATION_OID);
		bs = bfold = str_tolower(bs, blen, DEFAULT_COLLATION_OID);
		alen = strlen(afold);
		blen = strlen(bfold);
	}
	result = memcmp(as, bs, Min(alen, blen));
	if (result == 0)
		result = (alen > blen) - (alen < blen);
	else
		result = result < 0 ? -1 : 1;
	if (afold)
		pfree(afold);
	if (bfold)
		pfree(bfold);
	PG_FREE_IF_COPY(a, 0);
	PG_FREE_IF_COPY(b, 1);
	return result;
}

/* The btree support function (name_cmp) and the five operators' functions. */
#define COMPARISONS(name, fold) \
	PG_FUNCTION_INFO_V1(name##_cmp); \
	Datum name##_cmp(PG_FUNCTION_ARGS) { PG_RETURN_INT32(compare(fcinfo, fold)); } \
	PG_FUNCTION_INFO_V1(name##_lt); \
	Datum name##_lt(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(compare(fcinfo, fold) < 0); } \
	PG_FUNCTION_INFO_V1(name##_le); \
	Datum name##_le(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(compare(fcinfo, fold) <= 0); } \
	PG_FUNCTION_INFO_V1(name##_eq); \
	Datum name##_eq(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(compare(fcinfo, fold) == 0); } \
	PG_FUNCTION_INFO_V1(name##_ge); \
	Datum name##_ge(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(compare(fcinfo, fold) >= 0); } \
	PG_FUNCTION_INFO_V1(name##_gt); \
	Datum name##_gt(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(compare(fcinfo, fold) > 0); }

COMPARISONS(mchar, false)
COMPARISONS(mvarchar, false)
COMPARISONS(mchar_case, true)
COMPARISONS(mvarchar_case, true)
COMPARISONS(mc_mv_case, true)
COMPARISONS(mv_mc_case, true)
