#!/usr/bin/env python3
"""Writes the addresses that the URL benchmark parses, one a line (default: 2,000).

    bench/url/make_addresses.py [--count N] [--seed S] > bench/url/addresses.txt

The output depends only on the count and the seed, so the committed addresses.txt can be
made again byte for byte. The mix is what a web shell sees: https addresses of about 70
bytes with lower-case hosts, paths of a few segments, and a query on most of them; a few
have upper-case hosts, ports, user info, dot segments, percent-encoded or non-ASCII bytes,
or international domain names, so that the uncommon paths of the parser are paid for too.
Nothing in it is parsed differently by Node 20, whose URL predates the standard's
percent-encoding of '^' in paths, so that compare.py measures the same work on both sides.
With --idn every host is an international domain name (idn_addresses.txt: --idn --count 500),
which measures the domain-to-ASCII path alone.
"""

import argparse
import random
import sys

TLDS = ["com", "io", "org", "net", "de", "co.uk", "cz", "app", "dev", "eu"]
WORDS = [
    "app", "api", "www", "cdn", "static", "assets", "mail", "docs", "shop", "news", "auth",
    "login", "media", "img", "files", "store", "portal", "admin", "status", "tovek", "example",
    "search", "video", "maps", "cloud", "data", "beta", "m", "blog", "support", "help",
    "accounts", "payments", "content", "edge", "eu-west-1", "my-site", "online-market",
]
PATH_WORDS = [
    "app", "automation", "products", "category", "item", "users", "profile", "settings", "v1",
    "v2", "api", "search", "articles", "2024", "12", "index.html", "images", "logo.png",
    "download", "release-notes", "docs", "getting-started", "en-US", "cs", "orders", "cart",
    "checkout", "static", "js", "main.3f9a1c.js", "styles.css", "watch", "feed", "threads",
]
QUERY_KEYS = ["q", "id", "page", "ref", "utm_source", "utm_medium", "lang", "sort", "v", "standalone",
              "session", "t", "filter", "limit", "offset", "sv"]
QUERY_VALUES = ["1", "0", "true", "en", "newsletter", "email", "desc", "asc", "50", "1.0.0.6",
                "a1b2c3d4", "hello+world", "x%20y", "2024-05-01", "price_asc", "dark"]
FRAGMENTS = ["top", "section-2", "comments", "install", "faq", "L120", "main-content"]
# Hosts that need IDNA, and paths with bytes that must be percent-encoded.
IDN_HOSTS = ["b\u00fccher.example", "m\u00fcnchen.de", "fa\u00df.example", "\u010desko.cz", "xn--bcher-kva.example"]
ODD_SEGMENTS = ["caf\u00e9", "na\u00efve%20text", "a b", "%7Euser", "\u00fcber", "{id}", "a|b", "%2e%2E"]


def host(rng, idn):
    if idn or rng.random() < 0.01:
        return rng.choice(IDN_HOSTS)
    labels = [rng.choice(WORDS) for _ in range(rng.choice([1, 2, 2, 2, 3]))]
    name = ".".join(labels) + "." + rng.choice(TLDS)
    if rng.random() < 0.03:
        name = name.upper() if rng.random() < 0.5 else name.capitalize()
    return name


def path(rng):
    segments = [rng.choice(PATH_WORDS) for _ in range(rng.choice([2, 3, 3, 4, 4]))]
    if rng.random() < 0.3:
        segments.append(str(rng.randrange(1, 10**6)))
    if rng.random() < 0.04:
        segments.insert(rng.randrange(len(segments)), rng.choice(ODD_SEGMENTS))
    if rng.random() < 0.02:
        segments.insert(1, rng.choice([".", "..", "./x/.."]))
    text = "/" + "/".join(segments)
    if rng.random() < 0.15:
        text += "/"
    return text


def query(rng):
    pairs = [f"{rng.choice(QUERY_KEYS)}={rng.choice(QUERY_VALUES)}" for _ in range(rng.choice([1, 2, 2, 3, 3]))]
    text = "&".join(pairs)
    if rng.random() < 0.02:
        text += "&note=" + rng.choice(["caf\u00e9", "'quoted'", "a b", "<x>"])
    return text


def address(rng, idn):
    text = "https://"
    if rng.random() < 0.01:
        text += rng.choice(["user@", "user:secret@", "me%40mail@"])
    text += host(rng, idn)
    roll = rng.random()
    if roll < 0.02:
        text += ":443"
    elif roll < 0.05:
        text += f":{rng.choice([8080, 8443, 3000, 9000])}"
    text += path(rng)
    if rng.random() < 0.7:
        text += "?" + query(rng)
    if rng.random() < 0.15:
        text += "#" + rng.choice(FRAGMENTS)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20261231)
    parser.add_argument("--idn", action="store_true", help="every host an international domain name")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout.buffer
    for _ in range(args.count):
        out.write(address(rng, args.idn).encode("utf-8") + b"\n")


if __name__ == "__main__":
    main()
