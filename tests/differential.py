#!/usr/bin/env python3
"""Differential test of relalg against the sqlite3 program and a set model.

Every case is a random input file: a few small relations and one query that
uses the six operators and every condition word, kept to queries whose
meaning is plain set algebra:

  - the operands of union and minus have the same attribute names and types;
  - the operands of product share no attribute name (rename makes a relation
    distinct from itself, as in product(R, rename(R, Wa, c, d)));
  - values are whole numbers without leading zeros of up to 15 digits, or
    quoted literals without quotes inside (spaces, commas, parentheses and
    non-ASCII letters allowed);
  - a comparison has at least one attribute operand.

relalg runs the file. The same query, translated to SQL, runs in sqlite3, and
a small evaluator of trees and sets computes its plain meaning. Values are
compared by their comparison form (a number filled on the left with "0" to 15
characters, a literal as its text in quotes); tuples are ordered by their
ordering text (the values in attribute-name order, literals without their
quotes, joined) byte by byte. The final result must hold the same tuple
lines as the peers, in the same order apart from tuples whose ordering texts
are equal, under the expected schema line and name. The set model also checks
the echo of the input relations.

Usage: differential.py --relalg PATH [--cases N] [--seed S] [--keep DIR]
                       [--peer sqlite|model|both] [--only I] [--verbose]

Prints one line per failing case and a summary "N passed, M failed"; exits 1
when a case failed. A case is reproduced on its own with --seed and --only.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

WORDS = ["EQ", "NEQ", "LT", "LTE", "GT", "GTE"]
SQL_OPS = {"EQ": "=", "NEQ": "<>", "LT": "<", "LTE": "<=", "GT": ">",
           "GTE": ">="}
PY_OPS = {
    "EQ": lambda x, y: x == y,
    "NEQ": lambda x, y: x != y,
    "LT": lambda x, y: x < y,
    "LTE": lambda x, y: x <= y,
    "GT": lambda x, y: x > y,
    "GTE": lambda x, y: x >= y,
}

# Relation names: one-letter names, a name that is a prefix of another (S,
# SS) and the letter U that result names use for union.
RELATION_NAMES = ["R", "S", "SS", "T", "Q", "U", "Emp", "Dept", "Kb", "Rx",
                  "Mm", "Lst", "Zz", "Sa", "Pq", "Bb", "Cc", "Dd"]
ATTRIBUTE_NAMES = ["a", "b", "c", "d", "e", "f", "g", "h", "id", "name",
                   "city", "dno", "x", "y", "z", "val", "k_1", "ab"]
# Type words per kind of value; they are carried and printed, never read.
TYPES = {"int": ["int", "int", "long int"], "string": ["string", "text"]}
LITERAL_CHARS = "aabbcAB  ,,()-.1é€"
MAX_RESULT = 3000  # tuples any intermediate result may hold

FILL = "'000000000000000'"


class Retry(Exception):
    """The case drawn is not usable (too large, or no relation fits)."""


# --- Values --------------------------------------------------------------
# A value is kept as its raw text as written in the input file: digits for
# a number, the text in quotes for a literal.


def is_literal(raw):
    return raw.startswith("'")


def comparison_form(raw):
    return raw if is_literal(raw) else raw.rjust(15, "0")


def ordering_part(raw):
    return raw[1:-1] if is_literal(raw) else raw


# --- Query trees -----------------------------------------------------------


class Base:
    def __init__(self, name, header, rows):
        self.name = name
        self.header = header  # [(attribute, type)] in header order
        self.rows = rows      # [[raw value per header attribute]]


class Node:
    """A relational expression with its attribute types and stored order.

    schema maps every attribute name to its type word. order is the order in
    which every tuple of the result holds its attributes (what rename's
    positional names apply to), or None when tuples may differ in it (a union
    of operands with different orders).
    """

    def __init__(self, kind, args, schema, order):
        self.kind = kind
        self.args = args
        self.schema = schema
        self.order = order

    def has_rename(self):
        if self.kind == "rename":
            return True
        return any(isinstance(a, Node) and a.has_rename() for a in self.args)


def base_node(base):
    return Node("base", [base], dict(base.header), [n for n, _ in base.header])


def union_like(kind, a, b):
    order = a.order if a.order is not None and a.order == b.order else None
    if kind == "minus":
        order = a.order
    return Node(kind, [a, b], dict(a.schema), order)


def product_node(a, b):
    schema = dict(a.schema)
    schema.update(b.schema)
    order = a.order + b.order if a.order and b.order else None
    return Node("product", [a, b], schema, order)


def project_node(a, names):
    schema = {n: t for n, t in a.schema.items() if n in names}
    order = [n for n in a.order if n in names] if a.order else None
    return Node("project", [a, names], schema, order)


def select_node(a, cond):
    return Node("select", [a, cond], dict(a.schema), a.order)


def rename_node(a, new_name, names):
    if not names:
        return Node("rename", [a, new_name, names], dict(a.schema), a.order)
    kept = a.order[:len(names)]
    new = names[:len(kept)]
    schema = {n: a.schema[o] for o, n in zip(kept, new)}
    return Node("rename", [a, new_name, names], schema, list(new))


# Conditions: ("cmp", word, left, right) with operands ("attr", name) or
# ("const", raw); ("not", c); (connective, c1, c2) for and, or, nand, nor.


# --- Generator -------------------------------------------------------------


class Generator:
    def __init__(self, rng):
        self.rng = rng
        self.bases = []
        self.free_relation_names = rng.sample(RELATION_NAMES,
                                              len(RELATION_NAMES))
        self.renames = 0
        self.shared = []  # subtrees without rename, offered for reuse
        numbers = rng.sample(range(0, 31), 5)
        numbers += [rng.randrange(10 ** (k - 1), 10 ** k)
                    for k in rng.sample(range(2, 16), 2)]
        self.numbers = [str(n) for n in numbers]
        self.literals = sorted({self.literal_text() for _ in range(6)})

    # Values.

    def literal_text(self):
        rng = self.rng
        if rng.random() < 0.1:
            return str(rng.randrange(0, 30))  # a literal that reads as a number
        return "".join(rng.choice(LITERAL_CHARS)
                       for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4, 6])))

    def fresh_number(self):
        digits = self.rng.randint(1, 15)
        if digits == 1:
            return str(self.rng.randrange(0, 10))
        return str(self.rng.randrange(10 ** (digits - 1), 10 ** digits))

    def value(self, kind):
        rng = self.rng
        if rng.random() < 0.05:
            kind = "string" if kind == "int" else "int"
        if kind == "int":
            return self.fresh_number() if rng.random() < 0.08 else rng.choice(
                self.numbers)
        text = self.literal_text() if rng.random() < 0.08 else rng.choice(
            self.literals)
        return "'" + text + "'"

    @staticmethod
    def kind_of(type_word):
        return "int" if "int" in type_word else "string"

    # Relations.

    def new_base(self, schema):
        if not self.free_relation_names or len(self.bases) >= 7:
            raise Retry()
        rng = self.rng
        name = self.free_relation_names.pop()
        header = list(schema.items())
        rng.shuffle(header)
        rows = []
        twins = [b for b in self.bases if dict(b.header) == schema]
        count = rng.choice([0, 1, 2, 3, 4, 4, 5, 5, 6, 7, 8])
        for _ in range(count):
            if twins and rng.random() < 0.4:
                twin = rng.choice(twins)
                if twin.rows:
                    row = dict(zip([n for n, _ in twin.header],
                                   rng.choice(twin.rows)))
                    rows.append([row[n] for n, _ in header])
                    continue
            if rows and rng.random() < 0.1:
                rows.append(list(rng.choice(rows)))  # a duplicate line
                continue
            rows.append([self.value(self.kind_of(t)) for _, t in header])
        base = Base(name, header, rows)
        self.bases.append(base)
        return base

    def base_with(self, schema):
        matching = [b for b in self.bases if dict(b.header) == schema]
        if matching and (self.rng.random() < 0.7 or len(self.bases) >= 7):
            return base_node(self.rng.choice(matching))
        return base_node(self.new_base(schema))

    def random_schema(self, size, avoid=()):
        names = [n for n in ATTRIBUTE_NAMES if n not in avoid]
        chosen = self.rng.sample(names, size)
        return {n: self.rng.choice(TYPES[self.rng.choice(["int", "int",
                                                          "string"])])
                for n in chosen}

    def expression(self, depth, schema):
        rng = self.rng
        same = [s for s in self.shared if s.schema == schema]
        if same and rng.random() < 0.12:
            return rng.choice(same)
        if depth <= 0:
            return self.base_with(schema)
        choices = ["base", "select", "select", "union", "minus", "project",
                   "rename"]
        if len(schema) >= 2:
            choices += ["product", "product"]
        kind = rng.choice(choices)
        node = getattr(self, "make_" + kind)(depth, schema)
        if not node.has_rename():
            self.shared.append(node)
        return node

    def make_base(self, depth, schema):
        return self.base_with(schema)

    def make_select(self, depth, schema):
        # Of a few conditions, prefer one that keeps some tuples and drops
        # others: a selection that keeps nothing tests little above it.
        inner = self.expression(depth - 1, schema)
        tuples = model(inner)
        for _ in range(4):
            cond = self.condition(schema, self.rng.randint(0, 3), [])
            kept = sum(model_condition(cond, dict(t)) for t in tuples)
            if 0 < kept < len(tuples):
                break
        return select_node(inner, cond)

    def make_union(self, depth, schema):
        b = self.expression(depth - 1, schema)
        a = self.expression(depth - 1, schema)
        return union_like("union", a, b)

    def make_minus(self, depth, schema):
        b = self.expression(depth - 1, schema)
        a = self.expression(depth - 1, schema)
        return union_like("minus", a, b)

    def make_product(self, depth, schema):
        names = list(schema)
        self.rng.shuffle(names)
        cut = self.rng.randint(1, len(names) - 1)
        left = {n: schema[n] for n in names[:cut]}
        right = {n: schema[n] for n in names[cut:]}
        b = self.expression(depth - 1, right)
        a = self.expression(depth - 1, left)
        return product_node(a, b)

    def make_project(self, depth, schema):
        rng = self.rng
        extra = self.random_schema(rng.randint(0, 2), avoid=schema)
        wide = dict(schema)
        wide.update(extra)
        inner = self.expression(depth - 1, wide)
        names = list(schema)
        rng.shuffle(names)
        if rng.random() < 0.05:
            names.insert(rng.randrange(len(names) + 1), rng.choice(names))
        if rng.random() < 0.05:
            absent = [n for n in ATTRIBUTE_NAMES if n not in wide]
            names.insert(rng.randrange(len(names) + 1), rng.choice(absent))
        return project_node(inner, names)

    def make_rename(self, depth, schema):
        rng = self.rng
        self.renames += 1
        new_name = "W" + "abcdefghijklmnopqrstuvwxyz"[self.renames % 26] * (
            1 + self.renames // 26)
        style = rng.choices(["full", "bare", "short", "long"],
                            weights=[70, 12, 10, 8])[0]
        if style == "bare":
            inner = self.expression(depth - 1, schema)
            return rename_node(inner, new_name, [])
        # The operand holds attributes of the same types under other names,
        # often those of a relation already drawn, so that self-joins arise.
        types = sorted(schema.values())
        source = None
        fits = [b for b in self.bases if sorted(t for _, t in b.header) == types]
        if fits and rng.random() < 0.5:
            source = dict(rng.choice(fits).header)
        else:
            names = rng.sample(ATTRIBUTE_NAMES, len(schema))
            source = dict(zip(names, types))
        extra = {}
        if style == "short":
            extra = self.random_schema(rng.randint(1, 2), avoid=source)
            source.update(extra)
        inner = None
        for _ in range(3):
            candidate = self.expression(depth - 1, source)
            if candidate.order is not None:
                inner = candidate
                break
        if inner is None:
            return self.base_with(schema)
        kept = inner.order[:len(schema)]
        if sorted(inner.schema[n] for n in kept) != types:
            return self.base_with(schema)  # the extra attributes came first
        by_type = {}
        for n in sorted(schema, key=lambda _: rng.random()):
            by_type.setdefault(schema[n], []).append(n)
        names = [by_type[inner.schema[o]].pop() for o in kept]
        if style == "long":
            names.append(rng.choice(ATTRIBUTE_NAMES))
        return rename_node(inner, new_name, names)

    # Conditions.

    def comparison(self, schema):
        # Constants are drawn for the attribute's kind of value, mostly from
        # the values the relations hold, so that comparisons hit.
        rng = self.rng
        names = list(schema)
        left = ("attr", rng.choice(names))
        if rng.random() < 0.25:
            right = ("attr", rng.choice(names))
        else:
            right = ("const", self.value(self.kind_of(schema[left[1]])))
            if rng.random() < 0.25:
                left, right = right, left
        return ("cmp", rng.choice(WORDS), left, right)

    def condition(self, schema, depth, seen):
        rng = self.rng
        if seen and rng.random() < 0.15:
            return rng.choice(seen)  # the same subcondition again
        if depth <= 0:
            cond = self.comparison(schema)
        else:
            kind = rng.choice(["cmp", "not", "and", "and", "or", "or",
                               "nand", "nor"])
            if kind == "cmp":
                cond = self.comparison(schema)
            elif kind == "not":
                cond = ("not", self.condition(schema, depth - 1, seen))
            else:
                right = self.condition(schema, rng.randint(0, depth - 1), seen)
                left = self.condition(schema, rng.randint(0, depth - 1), seen)
                cond = (kind, left, right)
        seen.append(cond)
        return cond

    # The whole case.

    def case(self):
        rng = self.rng
        depth = rng.choice([1, 2, 2, 3, 3, 4])
        schema = self.random_schema(rng.randint(1, 4))
        if rng.random() < 0.03:
            top = self.base_with(schema)  # a query that is a bare name
        else:
            top = self.expression(depth, schema)
        if rng.random() < 0.3:
            self.new_base(self.random_schema(rng.randint(1, 3)))  # unused
        return top


# --- Rendering the input file -------------------------------------------------


def comma(rng):
    return rng.choice([",", ", ", ", ", ", ", ",  ", " , "])


def render_operand(op):
    return op[1]


def render_condition(cond, rng):
    kind = cond[0]
    if kind == "cmp":
        return "%s(%s%s%s)" % (cond[1], render_operand(cond[2]), comma(rng),
                               render_operand(cond[3]))
    if kind == "not":
        return "NOT(%s)" % render_condition(cond[1], rng)
    word = kind.upper()
    return "%s(%s%s%s)" % (word, render_condition(cond[1], rng), comma(rng),
                           render_condition(cond[2], rng))


def render_query(node, rng):
    kind, args = node.kind, node.args
    if kind == "base":
        return args[0].name
    if kind in ("union", "minus", "product"):
        return "%s(%s%s%s)" % (kind, render_query(args[0], rng), comma(rng),
                               render_query(args[1], rng))
    if kind == "project":
        return "project(%s%s%s)" % (render_query(args[0], rng), comma(rng),
                                    comma(rng).join(args[1]))
    if kind == "select":
        return "select(%s%s%s)" % (render_query(args[0], rng), comma(rng),
                                   render_condition(args[1], rng))
    parts = [render_query(args[0], rng), args[1]] + list(args[2])
    return "rename(%s)" % join_args(parts, rng)


def join_args(parts, rng):
    out = parts[0]
    for p in parts[1:]:
        out += comma(rng) + p
    return out


def render_input(query, bases, rng):
    lines = [query]
    if rng.random() < 0.8:
        lines.append("")
    for i, base in enumerate(bases):
        if i:
            lines += [""] * rng.choice([1, 1, 1, 2])
        lines.append("%s(%s)" % (base.name, join_args(
            ["%s %s" % (n, t) for n, t in base.header], rng)))
        for row in base.rows:
            lines.append(join_args(row, rng))
    text = "\n".join(lines)
    # A last line without a line end is always read as a tuple line, so only
    # a tuple may end the file without one.
    if not (bases and bases[-1].rows) or rng.random() < 0.8:
        text += "\n"
    return text.encode("utf-8")


# --- The set model -------------------------------------------------------------


def model_condition(cond, t):
    kind = cond[0]
    if kind == "cmp":
        sides = [comparison_form(t[o[1]] if o[0] == "attr" else o[1])
                 for o in cond[2:]]
        return PY_OPS[cond[1]](sides[0], sides[1])
    if kind == "not":
        return not model_condition(cond[1], t)
    left = model_condition(cond[1], t)
    right = model_condition(cond[2], t)
    return {"and": left and right, "or": left or right,
            "nand": not (left and right), "nor": not (left or right)}[kind]


def model(node):
    """The result of node as a set of tuples (frozensets of (name, raw))."""
    kind, args = node.kind, node.args
    if kind == "base":
        names = [n for n, _ in args[0].header]
        result = {frozenset(zip(names, row)) for row in args[0].rows}
    elif kind == "union":
        result = model(args[0]) | model(args[1])
    elif kind == "minus":
        result = model(args[0]) - model(args[1])
    elif kind == "product":
        a, b = model(args[0]), model(args[1])
        if len(a) * len(b) > MAX_RESULT:
            raise Retry()
        result = {x | y for x in a for y in b}
    elif kind == "project":
        result = {frozenset(p for p in t if p[0] in args[1])
                  for t in model(args[0])}
    elif kind == "select":
        result = {t for t in model(args[0]) if model_condition(args[1], dict(t))}
    else:
        inner = args[0]
        if args[2]:
            new = dict(zip(inner.order, args[2]))
        else:
            new = {n: n for n in inner.order or inner.schema}
        result = {frozenset((new[n], v) for n, v in t if n in new)
                  for t in model(inner)}
    return result


def tuple_line(t):
    return ",".join(v for _, v in sorted(t))


def ordering_text(t):
    return "".join(ordering_part(v) for _, v in sorted(t))


def schema_line(schema):
    return "(" + ", ".join("%s %s" % (n, schema[n]) for n in sorted(schema)) + ")"


# --- Result names ----------------------------------------------------------------


def unique_name(taken, name):
    while name in taken:
        for digit in "012345678":
            if name + digit not in taken:
                return name + digit
        name += "9"
    return name


def result_names(top, bases):
    """The final result's name, and whether it is certain.

    Calls are evaluated innermost first, the rightmost first. A proposed name
    that is taken gets a digit; when two calls propose the same name, which
    of them gets the digit depends on where their texts stand, so the name is
    then compared with the digits after "]" taken out.
    """
    taken = {b.name for b in bases} | {""}
    certain = [True]

    def walk(node):
        kind, args = node.kind, node.args
        if kind == "base":
            return args[0].name
        if kind in ("union", "minus", "product"):
            b = walk(args[1])
            a = walk(args[0])
            name = "[%s%s%s]" % (a, {"union": "U", "minus": "-",
                                      "product": "\xd7"}[kind], b)
        elif kind in ("project", "select"):
            name = "%s[%s]" % ("Pr" if kind == "project" else "Sel",
                               walk(args[0]))
        else:
            old = walk(args[0])
            if old.startswith(("[", "Pr[", "Sel[")):
                certain[0] = False  # whether a renamed result frees its name
            taken.discard(old)
            taken.add(args[1])
            return args[1]
        given = unique_name(taken, name)
        if given != name:
            certain[0] = False
        taken.add(given)
        return given

    return walk(top), certain[0]


def strip_digits(name):
    return re.sub(rb"\](\d+)", b"]", name)


# --- SQL -------------------------------------------------------------------------


def q(name):
    return '"%s"' % name


def sql_form_of_column(col):
    return ("(CASE WHEN substr(%s, 1, 1) = '''' THEN %s "
            "ELSE substr(%s || %s, -15) END)" % (col, col, FILL, col))


def sql_form_of_constant(raw):
    if is_literal(raw):
        return "('''' || '%s' || '''')" % raw[1:-1]
    if len(raw) < 15:
        return "substr(%s || '%s', -15)" % (FILL, raw)
    return "'%s'" % raw


def sql_condition(cond):
    kind = cond[0]
    if kind == "cmp":
        sides = [sql_form_of_column(q(o[1])) if o[0] == "attr"
                 else sql_form_of_constant(o[1]) for o in cond[2:]]
        return "(%s COLLATE BINARY %s %s)" % (sides[0], SQL_OPS[cond[1]],
                                              sides[1])
    if kind == "not":
        return "(NOT %s)" % sql_condition(cond[1])
    left, right = sql_condition(cond[1]), sql_condition(cond[2])
    return {"and": "(%s AND %s)", "or": "(%s OR %s)",
            "nand": "(NOT (%s AND %s))",
            "nor": "(NOT (%s OR %s))"}[kind] % (left, right)


class SqlWriter:
    """Writes every node as a common table expression of its own, so that the
    statement stays flat however deep the query nests (the parser of sqlite3
    has a bounded stack); a subtree used twice is written once."""

    def __init__(self, bases):
        self.tables = {b.name: "t%d" % i for i, b in enumerate(bases)}
        self.ctes = []
        self.names = {}

    def query(self, node):
        """The name of the table expression that holds node's tuples."""
        if id(node) in self.names:
            return self.names[id(node)]
        kind, args = node.kind, node.args
        cols = ", ".join(q(n) for n in sorted(node.schema))
        if kind == "base":
            body = "SELECT %s FROM %s" % (cols, self.tables[args[0].name])
        elif kind in ("union", "minus"):
            op = "UNION" if kind == "union" else "EXCEPT"
            a, b = self.query(args[0]), self.query(args[1])
            body = "SELECT %s FROM %s %s SELECT %s FROM %s" % (cols, a, op,
                                                               cols, b)
        elif kind == "product":
            a, b = self.query(args[0]), self.query(args[1])
            body = "SELECT %s FROM %s, %s" % (cols, a, b)
        elif kind == "project":
            body = "SELECT DISTINCT %s FROM %s" % (cols, self.query(args[0]))
        elif kind == "select":
            body = "SELECT %s FROM %s WHERE %s" % (cols, self.query(args[0]),
                                                   sql_condition(args[1]))
        else:
            inner = args[0]
            pairs = zip(inner.order, args[2]) if args[2] else [
                (n, n) for n in inner.schema]
            body = "SELECT %s FROM %s" % (
                ", ".join("%s AS %s" % (q(o), q(n)) for o, n in pairs),
                self.query(inner))
        name = "n%d" % len(self.ctes)
        self.ctes.append("%s AS (%s)" % (name, body))
        self.names[id(node)] = name
        return name


def sql_script(top, bases):
    """Tables for the relations, then the result: one line per tuple,
    hex(tuple line) and hex(ordering text), in the order of ordering texts."""
    writer = SqlWriter(bases)
    out = []
    for base in bases:
        table = writer.tables[base.name]
        out.append("CREATE TABLE %s (%s);" % (
            table, ", ".join("%s TEXT" % q(n) for n, _ in base.header)))
        for row in base.rows:
            out.append("INSERT INTO %s VALUES (%s);" % (
                table, ", ".join("'%s'" % v.replace("'", "''") for v in row)))
    names = sorted(top.schema)
    line = " || ',' || ".join(q(n) for n in names)
    order = " || ".join(
        "(CASE WHEN substr(%s, 1, 1) = '''' THEN substr(%s, 2, length(%s) - 2)"
        " ELSE %s END)" % (q(n), q(n), q(n), q(n)) for n in names)
    result = writer.query(top)
    out.append("WITH %s" % ",\n".join(writer.ctes))
    out.append(
        "SELECT hex(line) || ' ' || hex(ord) FROM (SELECT DISTINCT %s AS line, "
        "%s AS ord FROM %s) ORDER BY ord COLLATE BINARY;" % (line, order,
                                                             result))
    return ("\n".join(out) + "\n").encode("utf-8")


class SqliteError(Exception):
    pass


def run_sqlite(script):
    done = subprocess.run(["sqlite3", "-batch", "-bail", ":memory:"],
                          input=script, capture_output=True, timeout=60)
    if done.returncode != 0 or done.stderr:
        raise SqliteError(done.stderr.decode("utf-8", "replace").strip())
    rows = []
    for text in done.stdout.decode("ascii").splitlines():
        line, order = text.split(" ")
        rows.append((bytes.fromhex(line).decode("utf-8"),
                     bytes.fromhex(order).decode("utf-8")))
    return rows


# --- Checking one output -------------------------------------------------------


def parse_output(data):
    """The query line and the blocks (name, schema line, tuple lines)."""
    parts = data.split(b"\n\n")
    if len(parts) < 2 or parts[-1] != b"":
        raise ValueError("the output does not end with an empty line")
    blocks = []
    for part in parts[1:-1]:
        lines = part.split(b"\n")
        cut = lines[0].find(b"(")
        if cut < 0:
            raise ValueError("a block without a schema line: %r" % lines[0])
        blocks.append((lines[0][:cut], lines[0][cut:].decode("utf-8"),
                       [x.decode("utf-8") for x in lines[1:]]))
    return parts[0], blocks


def compare_tuples(what, got, expected, problems):
    """expected: [(tuple line, ordering text)] in a valid order."""
    keys = dict(expected)
    if len(set(got)) != len(got):
        problems.append("%s: a tuple line is written twice" % what)
    missing = sorted(set(keys) - set(got))
    extra = sorted(set(got) - set(keys))
    if missing or extra:
        problems.append("%s: missing %s, unexpected %s" % (
            what, missing[:5], extra[:5]))
        return
    got_keys = [keys[x] for x in got]
    if got_keys != [k for _, k in expected]:
        problems.append("%s: tuples out of order: %s" % (what, got[:12]))


def check_block(what, block, name, schema, tuples, problems):
    got_name, got_schema, got_lines = block
    if name is not None and got_name != name:
        problems.append("%s: name %r, expected %r" % (what, got_name, name))
    want_schema = schema_line(schema) if tuples else "()"
    if got_schema != want_schema:
        problems.append("%s: schema line %r, expected %r" % (
            what, got_schema, want_schema))
    compare_tuples(what, got_lines, tuples, problems)


def expected_tuples(relation):
    rows = [(tuple_line(t), ordering_text(t)) for t in relation]
    return sorted(rows, key=lambda r: (r[1].encode("utf-8"), r[0]))


# --- Running the cases -----------------------------------------------------------


def draw_case(seed, index):
    for attempt in range(50):
        rng = random.Random("%s:%d:%d" % (seed, index, attempt))
        gen = Generator(rng)
        try:
            top = gen.case()
            bases = list(gen.bases)
            rng.shuffle(bases)
            final = model(top)
            return rng, top, bases, final
        except Retry:
            continue
    raise RuntimeError("no usable case for index %d" % index)


def run_case(args, index, scratch):
    rng, top, bases, final = draw_case(args.seed, index)
    query = render_query(top, rng)
    data = render_input(query, bases, rng)
    input_path = os.path.join(scratch, "input")
    output_path = os.path.join(scratch, "output")
    with open(input_path, "wb") as f:
        f.write(data)
    if os.path.exists(output_path):
        os.remove(output_path)
    problems = []
    script = sql_script(top, bases) if args.peer in ("sqlite", "both") else b""
    try:
        done = subprocess.run([args.relalg, input_path, output_path],
                              capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return data, script, b"", ["relalg ran for more than 30 s"]
    if done.returncode != 0:
        problems.append("exit status %d" % done.returncode)
    if done.stdout or done.stderr:
        problems.append("relalg wrote to the console")
    try:
        with open(output_path, "rb") as f:
            output = f.read()
    except OSError:
        return data, script, b"", problems + ["no output file"]
    if problems:
        return data, script, output, problems
    try:
        echo, blocks = parse_output(output)
    except (ValueError, UnicodeDecodeError) as e:
        return data, script, output, ["unreadable output: %s" % e]
    if echo != query.encode("utf-8"):
        problems.append("the query line is not echoed as read")
    if len(blocks) != len(bases) + 1:
        return data, script, output, problems + [
            "%d relations written, expected %d" % (len(blocks), len(bases) + 1)]

    if args.peer in ("model", "both"):
        for base, block in zip(bases, blocks):
            check_block("echo of " + base.name, block, base.name.encode(),
                        dict(base.header), expected_tuples(model(base_node(
                            base))), problems)
    name, certain = result_names(top, bases)
    name = name.encode("latin-1")
    got_name = blocks[-1][0]
    if (got_name != name if certain else
            strip_digits(got_name) != strip_digits(name)):
        problems.append("result name %r, expected %r" % (got_name, name))
    if args.peer in ("model", "both"):
        check_block("result (model)", blocks[-1], None, top.schema,
                    expected_tuples(final), problems)
    if args.peer in ("sqlite", "both"):
        try:
            rows = run_sqlite(script)
        except SqliteError as e:
            return data, script, output, problems + ["sqlite3 failed: %s" % e]
        check_block("result (sqlite3)", blocks[-1], None, top.schema, rows,
                    problems)
    return data, script, output, problems


def keep_case(keep, seed, index, data, script, output, problems):
    folder = os.path.join(keep, "case-%s-%d" % (seed, index))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "input"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "output"), "wb") as f:
        f.write(output)
    if script:
        with open(os.path.join(folder, "query.sql"), "wb") as f:
            f.write(script)
    with open(os.path.join(folder, "problems"), "w") as f:
        f.write("\n".join(problems) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--relalg", required=True, help="the program to test")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--keep", help="folder for the inputs of failed cases")
    parser.add_argument("--peer", choices=["sqlite", "model", "both"],
                        default="both")
    parser.add_argument("--only", type=int, help="run this case index alone")
    parser.add_argument("--verbose", action="store_true",
                        help="print the input and output of failed cases")
    args = parser.parse_args()
    args.relalg = os.path.abspath(args.relalg)
    if args.peer != "model" and shutil.which("sqlite3") is None:
        print("sqlite3 is not installed (scripts/install-deps installs it)")
        return 2

    indices = [args.only] if args.only is not None else range(args.cases)
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="relalg-diff.") as scratch:
        for index in indices:
            data, script, output, problems = run_case(args, index, scratch)
            if not problems:
                passed += 1
                continue
            failed += 1
            print("case %d (--seed %s --only %d): %s" % (
                index, args.seed, index, "; ".join(problems)))
            if args.verbose:
                print(data.decode("utf-8", "replace"))
                print("--- output")
                print(output.decode("utf-8", "replace"))
            if args.keep:
                keep_case(args.keep, args.seed, index, data, script, output,
                          problems)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
