#!/usr/bin/env python3
"""Checks the help pages as a reader meets them: each page has a section for
every question it must answer, and every link in it leads somewhere.

    check-help-pages.py SOURCE_DIR

Fails (exit 1) naming each missing section heading, each link to an anchor
that is not on the page, and each link to a file that does not exist.
"""
import os
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

# The questions each page answers, as its section headings read.
PAGES = {
    "proxy/Help/proxy.htm": [
        "Pointing browsers, curl and a whole office at the proxy",
        "Who is admitted",
        "Limits, traffic types and periods",
        "How the web policy matches",
        "What each refusal page means",
        "The charts and the CSV export",
        "The access log: SARG, GoAccess and logrotate",
        "Where every file lives and when it is saved",
        "What the activity view shows",
    ],
    "monitor/Help/wmc.htm": [
        "Row states and why a row does not listen",
        "The ignore list",
        "Desktop notices",
        "The system log and the fail2ban filter",
        "The sources view",
        "The attempts chart",
        "Log retention",
        "Saving, and recovery copies",
        "Ports below 1024",
        "The port monitor as a service, and this window attached to it",
    ],
}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = set()
        self.links = []
        self.headings = []
        self._heading = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "name" in attrs:
            self.ids.add(attrs["name"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        if tag in ("h1", "h2", "h3"):
            self._heading = []

    def handle_endtag(self, tag):
        if tag in ("h1", "h2", "h3") and self._heading is not None:
            self.headings.append(" ".join("".join(self._heading).split()))
            self._heading = None

    def handle_data(self, data):
        if self._heading is not None:
            self._heading.append(data)


def check(source_dir, relative, wanted):
    problems = []
    path = os.path.join(source_dir, relative)
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    for heading in wanted:
        if heading not in page.headings:
            problems.append(f"{relative}: no section headed \"{heading}\"")
    for href in page.links:
        parts = urlsplit(href)
        if parts.scheme:
            problems.append(f"{relative}: link {href} leaves the page's folder")
            continue
        target = path
        if parts.path:
            target = os.path.normpath(os.path.join(os.path.dirname(path), unquote(parts.path)))
            if not os.path.isfile(target):
                problems.append(f"{relative}: link {href}: no file {target}")
                continue
        if parts.fragment:
            other = page
            if target != path:
                other = Page()
                with open(target, encoding="utf-8") as f:
                    other.feed(f.read())
            if parts.fragment not in other.ids:
                problems.append(f"{relative}: link {href}: no anchor \"{parts.fragment}\"")
    return problems


def main():
    source_dir = sys.argv[1]
    problems = []
    for relative, wanted in PAGES.items():
        problems += check(source_dir, relative, wanted)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
