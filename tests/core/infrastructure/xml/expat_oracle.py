# Test oracle: the events Python's expat binding (over the same libexpat)
# reports for a document, in the format XmlTestSupport.h records them.
#   expat_oracle.py FILE...   one "== FILE" block per file
import sys
import xml.parsers.expat as expat


def events(data):
    out = []
    text = []

    def flush():
        if text:
            out.append("C " + "".join(text).encode("utf-8").hex())
            text.clear()

    def start(name, attrs):
        flush()
        parts = ["S", name.encode("utf-8").hex()]
        parts += [a.encode("utf-8").hex() for a in attrs]
        out.append(" ".join(parts))

    def end(name):
        flush()
        out.append("E " + name.encode("utf-8").hex())

    p = expat.ParserCreate()
    p.ordered_attributes = True
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = text.append
    try:
        p.Parse(data, True)
        flush()
        out.append("OK")
    except expat.ExpatError as e:
        flush()
        out.append("ERR %d %s [line: %d]" % (e.code, expat.ErrorString(e.code), e.lineno))
    return out


for name in sys.argv[1:]:
    with open(name, "rb") as f:
        data = f.read()
    print("== " + name)
    for line in events(data):
        print(line)
