// The page's markup: plain tables with headers, a little CSS, and a script
// that adds sorting and a filter box to each table (without it the page
// shows everything, unsorted). A Content-Security-Policy lets the page load
// nothing and run no script but its own.
#include "fleet_page.h"

#include "fleet_answers.h"
#include "fleet_db.h"
#include "fleet_text.h"

#include "base/json_text.h"
#include "study/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace fleet {
namespace {

const char kStyle[] =
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#111;background:#fff}"
    // A section off the screen is laid out when it comes near it: the page
    // of a large fleet shows its first screen at once.
    "section{content-visibility:auto;contain-intrinsic-size:auto 2000px}"
    "h1{font-size:1.5em;margin:0 0 .2em}h2{font-size:1.2em;margin:1.6em 0 .4em;border-bottom:1px solid #999}"
    "h2 a{color:inherit;text-decoration:none}nav a{margin-right:1em}"
    "table{border-collapse:collapse;margin:.4em 0 1em}caption{text-align:left;font-weight:600;padding:.2em 0}"
    "th,td{border:1px solid #bbb;padding:.15em .45em;vertical-align:top;text-align:left}"
    "thead th{background:#eee}td.n,th.n{text-align:right}th[scope=row]{white-space:nowrap}"
    "th button{font:inherit;font-weight:600;border:0;background:none;padding:0;cursor:pointer}"
    "th[aria-sort=ascending] button::after{content:' \\25B2'}th[aria-sort=descending] button::after{content:' \\25BC'}"
    "code{font:12px/1.3 ui-monospace,monospace;white-space:pre-wrap;word-break:break-all}"
    "ul{margin:0;padding-left:1.2em}small{margin-left:.3em}#grid-table td{text-align:right}#grid-table td.g{text-align:left}"
    ".hi1{background:#fde3cf}.hi2{background:#f7b98a}.hi3{background:#e8793a}"
    ".lo1{background:#deebf7}.lo2{background:#a9c9ea}.lo3{background:#6b9fd6}"
    "input[type=search]{display:block;margin:.3em 0;width:20em}"
    ".legend span{display:inline-block;padding:0 .5em;margin-right:.3em;border:1px solid #bbb}"
    "@media print{nav,input{display:none}}";

// Sorting by a click on a column's header (numbers as numbers), and a box
// above each table that keeps the rows holding its text.
const char kScript[] =
    "(function(){var each=function(l,f){Array.prototype.forEach.call(l,f);};"
    "var key=function(c){var t=c.textContent.trim();"
    "return /^[-+]?[0-9]+(\\.[0-9]+)?([-+][0-9.]+)?$/.test(t)?parseFloat(t):t.toLowerCase();};"
    "each(document.querySelectorAll('table.sortable'),function(table){var body=table.tBodies[0];"
    "var box=document.createElement('input');box.type='search';box.placeholder='Filter rows';"
    "box.setAttribute('aria-label','Filter the rows of '+table.caption.textContent);"
    "table.parentNode.insertBefore(box,table);box.addEventListener('input',function(){"
    "var q=box.value.toLowerCase();each(body.rows,function(r){"
    "r.hidden=q!==''&&r.textContent.toLowerCase().indexOf(q)<0;});});"
    "var heads=table.tHead.rows[0].cells;each(heads,function(th,col){var b=document.createElement('button');"
    "b.type='button';while(th.firstChild)b.appendChild(th.firstChild);th.appendChild(b);"
    "b.addEventListener('click',function(){var up=th.getAttribute('aria-sort')!=='ascending';"
    "each(heads,function(h){h.removeAttribute('aria-sort');});th.setAttribute('aria-sort',up?'ascending':'descending');"
    "var rows=Array.prototype.slice.call(body.rows);rows.sort(function(a,b){var x=key(a.cells[col]),y=key(b.cells[col]);"
    "var c=typeof x!==typeof y?(typeof x==='number'?-1:1):x<y?-1:x>y?1:0;return up?c:-c;});"
    "each(rows,function(r){body.appendChild(r);});});});});})();";

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// "RunWinWhiteProcess" may break before each capital, so that thirteen
// tables' columns fit a page.
std::string Breakable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && text[i] >= 'A' && text[i] <= 'Z' && text[i - 1] >= 'a' && text[i - 1] <= 'z') out += "<wbr>";
        out += text[i];
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(value >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[value & 63] : '=';
    }
    return out;
}

// A station's anchor: the name's letters, digits, '-' and '.' as they are,
// every other byte as _XX, so that any two names differ.
std::string StationId(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string id = "station-";
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.') id += static_cast<char>(c);
        else id += {'_', kHex[c >> 4], kHex[c & 15]};
    }
    return id;
}

std::string GroupShown(const std::string& group) { return group.empty() ? "(no group)" : group; }

std::string Number(const Json::Value& value) { return std::to_string(value.asInt64()); }

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string ItemText(const Json::Value& entry) { return Escaped(tool::WriteCompact(entry["item"])); }

std::string StationLink(const std::string& name) {
    return "<a href=\"#" + Escaped(StationId(name)) + "\">" + Escaped(name) + "</a>";
}

void SectionHead(std::string& html, const char* id, const char* title) {
    html += std::string("<section id=\"") + id + "\"><h2><a href=\"#" + id + "\">" + title + "</a></h2>\n";
}

void TableHead(std::string& html, const char* id, const std::string& caption, const std::vector<std::string>& columns) {
    html += std::string("<table class=\"sortable\" id=\"") + id + "\"><caption>" + caption + "</caption><thead><tr>";
    for (const auto& column : columns) {
        bool number = !column.empty() && column[0] == '>';
        html += std::string("<th scope=\"col\"") + (number ? " class=\"n\"" : "") + ">" +
                Breakable(Escaped(number ? column.substr(1) : column)) + "</th>";
    }
    html += "</tr></thead><tbody>\n";
}

double Median(std::vector<std::int64_t> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? static_cast<double>(values[middle])
                             : (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

// A cell's class by its distance from the median, relative to the median.
std::string DistanceClass(double count, double median) {
    const double distance = count - median;
    if (distance == 0) return "";
    const double relative = std::fabs(distance) / std::max(median, 1.0);
    const int strength = relative < 0.25 ? 1 : relative < 1 ? 2 : 3;
    return (distance > 0 ? "hi" : "lo") + std::to_string(strength);
}

void Glance(std::string& html, const PageAnswers& answers) {
    const Json::Value& hosts = answers.hosts["hosts"];
    std::map<std::string, std::pair<std::int64_t, const Json::Value*>> groups;  // stations, latest host
    for (const auto& host : hosts) {
        auto& group = groups[host["group"].asString()];
        ++group.first;
        if (!group.second || host["pushed_at"].asInt64() > (*group.second)["pushed_at"].asInt64()) group.second = &host;
    }
    std::vector<std::int64_t> distinct(tool::AllTables().size()), held(tool::AllTables().size());
    std::map<std::string, size_t> slot;
    for (size_t t = 0; t < tool::AllTables().size(); ++t) slot[tool::AllTables()[t].key] = t;
    for (const auto& item : answers.report["items"]) {
        size_t t = slot.at(item["table"].asString());
        ++distinct[t];
        held[t] += item["hosts"].asInt64();
    }
    SectionHead(html, "glance", "The fleet at a glance");
    html += "<table id=\"totals\"><caption>Totals</caption><tbody>\n";
    auto row = [&](const std::string& name, const std::string& value) {
        html += "<tr><th scope=\"row\">" + name + "</th><td class=\"n\">" + value + "</td></tr>\n";
    };
    row("Stations", Number(answers.report["hosts"]));
    row("Groups", std::to_string(groups.size()));
    row("Distinct items", std::to_string(answers.report["items"].size()));
    row("Outliers (held by at most " + Number(answers.outliers["max_hosts"]) + ")",
        std::to_string(answers.outliers["items"].size()));
    html += "</tbody></table>\n";
    TableHead(html, "groups", "Groups", {"Group", ">Stations", "Last push (UTC)", "Last pushed by"});
    for (const auto& [name, group] : groups) {
        const Json::Value& latest = *group.second;
        html += "<tr><th scope=\"row\">" + Escaped(GroupShown(name)) + "</th><td class=\"n\">" +
                std::to_string(group.first) + "</td><td>" + Escaped(latest["last_push"].asString()) + "</td><td>" +
                StationLink(latest["host"].asString()) + "</td></tr>\n";
    }
    html += "</tbody></table>\n";
    TableHead(html, "tables", "Items per table", {"Table", ">Distinct items", ">Held (station-items)"});
    for (size_t t = 0; t < distinct.size(); ++t)
        html += std::string("<tr><th scope=\"row\">") + tool::AllTables()[t].key + "</th><td class=\"n\">" +
                std::to_string(distinct[t]) + "</td><td class=\"n\">" + std::to_string(held[t]) + "</td></tr>\n";
    html += "</tbody></table></section>\n";
}

void Grid(std::string& html, const PageAnswers& answers) {
    const Json::Value& hosts = answers.hosts["hosts"];
    const auto& tables = tool::AllTables();
    // The median of each table's count, and of the total, in each group.
    std::map<std::string, std::vector<std::vector<std::int64_t>>> counts;
    for (const auto& host : hosts) {
        auto& group = counts[host["group"].asString()];
        group.resize(tables.size() + 1);
        for (size_t t = 0; t < tables.size(); ++t) group[t].push_back(host["items"][tables[t].key].asInt64());
        group[tables.size()].push_back(host["total"].asInt64());
    }
    std::map<std::string, std::vector<double>> medians;
    for (const auto& [group, columns] : counts)
        for (const auto& column : columns) medians[group].push_back(Median(column));

    SectionHead(html, "grid", "Stations by table");
    html += "<p class=\"legend\">Each cell is the station's number of items in the table; beside it, its distance "
            "from the median of the station's group (+ above, - below), and the colour says the same: "
            "<span class=\"hi3\">+ far above</span><span class=\"hi1\">+ a little above</span>"
            "<span>at the median</span><span class=\"lo1\">- a little below</span>"
            "<span class=\"lo3\">- far below</span> (far: by the median itself or more).</p>\n";
    std::vector<std::string> columns{"Station", "Group"};
    for (const auto& table : tables) columns.push_back(std::string(">") + table.key);
    columns.push_back(">Total");
    TableHead(html, "grid-table", "Items per station and table", columns);
    for (const auto& host : hosts) {
        const std::string group = host["group"].asString();
        const std::vector<double>& median = medians[group];
        html += "<tr><th scope=\"row\">" + StationLink(host["host"].asString()) + "</th><td class=g>" +
                Escaped(GroupShown(group)) + "</td>";
        for (size_t t = 0; t <= tables.size(); ++t) {
            const std::int64_t count =
                t < tables.size() ? host["items"][tables[t].key].asInt64() : host["total"].asInt64();
            const double distance = static_cast<double>(count) - median[t];
            const std::string shade = DistanceClass(static_cast<double>(count), median[t]);
            // 13,000 cells for 1,000 stations: each as short as it can be.
            html += (shade.empty() ? "<td>" : "<td class=" + shade + ">") + std::to_string(count);
            if (distance != 0) html += "<small>" + std::string(distance > 0 ? "+" : "") + NumberText(distance) + "</small>";
            html += "</td>";
        }
        html += "</tr>\n";
    }
    html += "</tbody></table></section>\n";
}

void Outliers(std::string& html, const PageAnswers& answers) {
    SectionHead(html, "outliers", "Outliers");
    html += "<p>The learned items that at most " + Number(answers.outliers["max_hosts"]) + " of " +
            Number(answers.outliers["hosts"]) + " stations hold, rarest first: the first things to review.</p>\n";
    TableHead(html, "outliers-table", "Items held by few stations", {">Stations", "Table", "Item", "Held by"});
    for (const auto& item : answers.outliers["items"]) {
        html += "<tr><td class=\"n\">" + std::to_string(item["held_by"].size()) + "</td><td>" +
                Escaped(item["table"].asString()) + "</td><td><code>" + ItemText(item) + "</code></td><td>";
        std::string holders;
        for (const auto& name : item["held_by"]) holders += (holders.empty() ? "" : ", ") + StationLink(name.asString());
        html += holders + "</td></tr>\n";
    }
    html += "</tbody></table></section>\n";
}

void Drifts(std::string& html, const PageAnswers& answers) {
    SectionHead(html, "drift", "Drift from each group's baseline");
    html += "<p>Each station against the baseline of its group: the learned items that at least " +
            NumberText(answers.minShare * 100) +
            "% of the group's stations hold. + items the station holds beyond it, - items of it the station "
            "lacks.</p>\n";
    TableHead(html, "drift-table", "Drift per station",
              {"Station", "Group", ">Beyond (+)", ">Missing (-)", ">Baseline items", "Items"});
    for (const auto& drift : answers.drifts) {
        const std::string name = drift["host"].asString();
        html += "<tr id=\"" + Escaped(StationId(name)) + "\"><th scope=\"row\">" + Escaped(name) + "</th><td>" +
                Escaped(GroupShown(drift["group"].asString())) + "</td><td class=\"n\">" +
                std::to_string(drift["extra"].size()) + "</td><td class=\"n\">" +
                std::to_string(drift["missing"].size()) + "</td><td class=\"n\">" + Number(drift["baseline_items"]) +
                "</td><td>";
        if (drift["extra"].empty() && drift["missing"].empty()) html += "as the baseline";
        else html += "<ul>";
        for (const auto& [sign, list] : {std::make_pair("+", "extra"), std::make_pair("-", "missing")})
            for (const auto& item : drift[list])
                html += std::string("<li>") + sign + " " + Escaped(item["table"].asString()) + " <code>" +
                        ItemText(item) + "</code></li>";
        if (!drift["extra"].empty() || !drift["missing"].empty()) html += "</ul>";
        html += "</td></tr>\n";
    }
    html += "</tbody></table></section>\n";
}

}  // namespace

std::string PageHtml(const PageAnswers& answers, std::int64_t writtenAt) {
    const std::string scope = answers.group.empty() ? "every group" : "group " + answers.group;
    std::string html;
    html.reserve(1 << 20);
    html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
            "script-src 'sha256-" +
            Base64(Digest(kScript)) +
            "'\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>Fleet " + Escaped(answers.store) +
            " (" + Escaped(scope) + ")</title>\n<style>" + kStyle + "</style></head>\n<body>\n<header><h1>Fleet " +
            Escaped(answers.store) + "</h1><p>" + Escaped(scope) + "; written by merovin fleet page at " +
            UtcTime(writtenAt) +
            " UTC.</p>\n<nav><a href=\"#glance\">At a glance</a><a href=\"#grid\">Stations by table</a>"
            "<a href=\"#outliers\">Outliers</a><a href=\"#drift\">Drift</a></nav></header>\n<main>\n";
    Glance(html, answers);
    Grid(html, answers);
    Outliers(html, answers);
    Drifts(html, answers);
    html += std::string("</main>\n<script>") + kScript + "</script>\n</body></html>\n";
    return html;
}

}  // namespace fleet
