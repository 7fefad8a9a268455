#!/usr/bin/env python3
"""Checks a fleet page as a browser rendered it (its DOM) against the fleet's
--json answers: every station, count, item and holder the answers name is in
its table, in the answers' order, as text; the page holds one script (its
own) and no element an item text could have made.
  page_check.py DOM.html ANSWERS.json [NETLOG.json]
ANSWERS.json: {"hosts":..., "report":..., "outliers":..., "drift":[...]}.
NETLOG.json: Chromium's --log-net-log of the same load; every request the
page started (initiated by an origin, where the browser's own background
requests are "not an origin") is an error: the page must ask for nothing."""
import json
import re
import sys
from html.parser import HTMLParser


class Tables(HTMLParser):
    """Rows of every table by the table's id: each row (its id, [(tag, text, attrs)])."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.heads, self.tags = {}, {}, {}
        self.table = self.row = self.cell = None

    def handle_starttag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1
        attrs = dict(attrs)
        if tag == "table":
            self.table_id = attrs.get("id", "")
            self.table = self.tables.setdefault(self.table_id, [])
        elif tag == "tr" and self.table is not None:
            self.row = (attrs.get("id"), [])
        elif tag in ("td", "th") and self.row is not None:
            self.cell = [tag, "", attrs]
        elif tag == "li" and self.cell is not None:
            self.cell[1] += "\n"

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row[1].append(tuple(self.cell))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            if self.row[1] and self.row[1][0][2].get("scope") == "col":
                self.heads[self.table_id] = [cell[1] for cell in self.row[1]]
            elif self.row[1]:
                self.table.append(self.row)
            self.row = None
        elif tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data


def page_requests(path):
    log = json.load(open(path, encoding="utf-8"))
    types = {number: name for name, number in log["constants"]["logEventTypes"].items()}
    begin = log["constants"]["logEventPhase"]["PHASE_BEGIN"]
    started = [e for e in log["events"] if types.get(e["type"]) == "URL_REQUEST_START_JOB" and e.get("phase") == begin]
    if not started and not log["events"]:
        return ["the net log holds no event: it shows nothing"]
    return ["the page asked for %s" % e.get("params", {}).get("url", json.dumps(e)) for e in started
            if e.get("params", {}).get("initiator") != "not an origin"]


def main():
    dom = open(sys.argv[1], encoding="utf-8", errors="strict").read()
    answers = json.load(open(sys.argv[2], encoding="utf-8", errors="strict"))
    page = Tables()
    page.feed(dom)
    errors = []

    def expect(what, got, want):
        if got != want:
            errors.append("%s: page shows %r, the answers say %r" % (what, got, want))

    tables = page.tables
    hosts, report, outliers = answers["hosts"]["hosts"], answers["report"], answers["outliers"]
    totals = {row[1][0][1]: row[1][1][1] for row in tables.get("totals", [])}
    expect("stations", totals.get("Stations"), str(report["hosts"]))
    expect("distinct items", totals.get("Distinct items"), str(len(report["items"])))
    expect("groups", totals.get("Groups"), str(len({h["group"] for h in hosts})))

    grid = tables.get("grid-table", [])
    expect("grid rows", len(grid), len(hosts))
    keys = page.heads.get("grid-table", [])[2:-1]  # the tables, in the page's column order
    expect("grid columns", sorted(keys), sorted(hosts[0]["items"].keys()) if hosts else keys)
    for (_, cells), host in zip(grid, hosts):
        expect("grid station", cells[0][1], host["host"])
        expect("grid group of " + host["host"], cells[1][1], host["group"] or "(no group)")
        # Each cell: the count, then its distance from the group's median
        # (+N or -N) unless it is at the median.
        shown = [re.fullmatch(r"([0-9]+)([-+][0-9.]+)?", c[1]) for c in cells[2:]]
        if not all(shown):
            errors.append("grid cells of %s: %r" % (host["host"], [c[1] for c in cells[2:]]))
            continue
        expect("grid counts of " + host["host"], [int(m.group(1)) for m in shown],
               [host["items"][k] for k in keys] + [host["total"]])

    rows = tables.get("outliers-table", [])
    expect("outlier rows", len(rows), len(outliers["items"]))
    for (_, cells), item in zip(rows, outliers["items"]):
        expect("outlier holders count", cells[0][1], str(len(item["held_by"])))
        expect("outlier table", cells[1][1], item["table"])
        expect("outlier item", json.loads(cells[2][1]), item["item"])
        expect("outlier holders", cells[3][1].split(", "), item["held_by"])

    rows = tables.get("drift-table", [])
    expect("drift rows", len(rows), len(answers["drift"]))
    ids = [row_id for row_id, _ in rows]
    expect("distinct station anchors", len(set(ids)), len(ids))
    for (row_id, cells), drift in zip(rows, answers["drift"]):
        name = drift["host"]
        expect("drift station", cells[0][1], name)
        expect("drift of %s: beyond" % name, cells[2][1], str(len(drift["extra"])))
        expect("drift of %s: missing" % name, cells[3][1], str(len(drift["missing"])))
        expect("drift of %s: baseline" % name, cells[4][1], str(drift["baseline_items"]))
        listed = [line for line in cells[5][1].split("\n") if line]
        if not drift["extra"] and not drift["missing"]:
            expect("drift of %s" % name, listed, ["as the baseline"])
            continue
        want = [("+", i) for i in drift["extra"]] + [("-", i) for i in drift["missing"]]
        got = []
        for line in listed:
            sign, table, text = line.split(" ", 2)
            got.append((sign, {"table": table, "item": json.loads(text)}))
        expect("drift of %s: items" % name, got,
               [(sign, {"table": i["table"], "item": i["item"]}) for sign, i in want])

    # The page's own script and nothing an item text could have brought in.
    expect("script elements", page.tags.get("script", 0), 1)
    for tag in ("img", "iframe", "object", "embed", "link", "svg", "form"):
        expect(tag + " elements", page.tags.get(tag, 0), 0)
    if len(sys.argv) > 3:
        errors += page_requests(sys.argv[3])
    if errors:
        print("\n".join(errors))
        return 1
    print("page matches the answers: %d stations, %d outliers, %d drifts" % (len(grid), len(outliers["items"]),
                                                                           len(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
