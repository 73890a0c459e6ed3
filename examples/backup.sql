--
-- PostgreSQL database dump
--

-- Dumped from database version 9.6.24
-- Dumped by pg_dump version 9.6.24

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET client_min_messages = warning;
SET row_security = off;

--
-- Name: plpgsql; Type: EXTENSION; Schema: -; Owner: 
--

CREATE EXTENSION IF NOT EXISTS plpgsql WITH SCHEMA pg_catalog;


--
-- Name: EXTENSION plpgsql; Type: COMMENT; Schema: -; Owner: 
--

COMMENT ON EXTENSION plpgsql IS 'PL/pgSQL procedural language';


SET search_path = public, pg_catalog;

--
-- Name: mchar; Type: SHELL TYPE; Schema: public; Owner: postgres
--

CREATE TYPE mchar;


--
-- Name: mchar_in(cstring); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mchar_in(cstring) RETURNS mchar
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mchar_in';


ALTER FUNCTION public.mchar_in(cstring) OWNER TO postgres;

--
-- Name: mchar_out(mchar); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mchar_out(mchar) RETURNS cstring
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mchar_out';


ALTER FUNCTION public.mchar_out(mchar) OWNER TO postgres;

--
-- Name: mchar_recv(internal); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mchar_recv(internal) RETURNS mchar
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mchar_recv';


ALTER FUNCTION public.mchar_recv(internal) OWNER TO postgres;

--
-- Name: mchar_send(mchar); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mchar_send(mchar) RETURNS bytea
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mchar_send';


ALTER FUNCTION public.mchar_send(mchar) OWNER TO postgres;

--
-- Name: mchar; Type: TYPE; Schema: public; Owner: postgres
--

CREATE TYPE mchar (
    INTERNALLENGTH = variable,
    INPUT = mchar_in,
    OUTPUT = mchar_out,
    RECEIVE = mchar_recv,
    SEND = mchar_send,
    ALIGNMENT = int4,
    STORAGE = extended
);


ALTER TYPE mchar OWNER TO postgres;

--
-- Name: mvarchar; Type: SHELL TYPE; Schema: public; Owner: postgres
--

CREATE TYPE mvarchar;


--
-- Name: mvarchar_in(cstring); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mvarchar_in(cstring) RETURNS mvarchar
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mvarchar_in';


ALTER FUNCTION public.mvarchar_in(cstring) OWNER TO postgres;

--
-- Name: mvarchar_out(mvarchar); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mvarchar_out(mvarchar) RETURNS cstring
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mvarchar_out';


ALTER FUNCTION public.mvarchar_out(mvarchar) OWNER TO postgres;

--
-- Name: mvarchar_recv(internal); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mvarchar_recv(internal) RETURNS mvarchar
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mvarchar_recv';


ALTER FUNCTION public.mvarchar_recv(internal) OWNER TO postgres;

--
-- Name: mvarchar_send(mvarchar); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION mvarchar_send(mvarchar) RETURNS bytea
    LANGUAGE c IMMUTABLE STRICT
    AS '$libdir/mchar', 'mvarchar_send';


ALTER FUNCTION public.mvarchar_send(mvarchar) OWNER TO postgres;

--
-- Name: mvarchar; Type: TYPE; Schema: public; Owner: postgres
--

CREATE TYPE mvarchar (
    INTERNALLENGTH = variable,
    INPUT = mvarchar_in,
    OUTPUT = mvarchar_out,
    RECEIVE = mvarchar_recv,
    SEND = mvarchar_send,
    ALIGNMENT = int4,
    STORAGE = extended
);


ALTER TYPE mvarchar OWNER TO postgres;

--
-- Name: fn_touch_version(); Type: FUNCTION; Schema: public; Owner: postgres
--

CREATE FUNCTION fn_touch_version() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    INSERT INTO _changes (_table, _ref, _comment)
    VALUES (
        TG_TABLE_NAME,
        NEW._idrref,
        'touched'
    );
    RETURN NEW;
END;
$$;


ALTER FUNCTION public.fn_touch_version() OWNER TO postgres;

SET default_tablespace = '';

SET default_with_oids = false;

--
-- Name: _reference12; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE _reference12 (
    _idrref bytea NOT NULL,
    _marked boolean NOT NULL,
    _code mchar(9) NOT NULL,
    _description mvarchar(150) NOT NULL,
    _fld140 mvarchar(0),
    _fld141 numeric(15,2) NOT NULL
);


ALTER TABLE _reference12 OWNER TO postgres;

--
-- Name: _changes; Type: TABLE; Schema: public; Owner: postgres
--

CREATE TABLE _changes (
    _table mvarchar(64) NOT NULL,
    _ref bytea NOT NULL,
    _comment mchar(20)
);


ALTER TABLE _changes OWNER TO postgres;

--
-- Data for Name: _reference12; Type: TABLE DATA; Schema: public; Owner: postgres
--

COPY _reference12 (_idrref, _marked, _code, _description, _fld140, _fld141) FROM stdin;
\\x8f2a0050568a3d4111e3a1b2c3d4e5f6	f	000000001	Склад основной	Главный склад, ул. Ленина 1	1500.00
\\x8f2a0050568a3d4111e3a1b2c3d4e5f7	f	000000002	Склад розничный	\N	0.00
\\x8f2a0050568a3d4111e3a1b2c3d4e5f8	t	000000003	Old warehouse	Closed in 2019\tsee memo	-12.50
\\x8f2a0050568a3d4111e3a1b2c3d4e5f9	f	000000004	Контрагент "Ромашка"	Строка с обратной косой \\\\ чертой	99999.99
\.


--
-- Data for Name: _changes; Type: TABLE DATA; Schema: public; Owner: postgres
--

COPY _changes (_table, _ref, _comment) FROM stdin;
_reference12	\\x8f2a0050568a3d4111e3a1b2c3d4e5f6	touched             
\.


--
-- Name: _reference12 _reference12_pkey; Type: CONSTRAINT; Schema: public; Owner: postgres
--

ALTER TABLE ONLY _reference12
    ADD CONSTRAINT _reference12_pkey PRIMARY KEY (_idrref);


--
-- Name: _reference12_code; Type: INDEX; Schema: public; Owner: postgres
--

CREATE INDEX _reference12_code ON _reference12 USING btree (_code);


--
-- Name: public; Type: ACL; Schema: -; Owner: postgres
--

REVOKE ALL ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON SCHEMA public FROM postgres;
GRANT ALL ON SCHEMA public TO postgres;
GRANT ALL ON SCHEMA public TO PUBLIC;


--
-- PostgreSQL database dump complete
--

