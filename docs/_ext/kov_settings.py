"""The documentation's table of settings, rendered from the native settings
table when the documentation is built: ``{kov-settings}`` in a page."""

from docutils import nodes
from docutils.parsers.rst import Directive

HOMES = {"run": "`kov.solve` keyword, `SolveOptions`",
         "environment": "`kov.Environment` (`settings=`)",
         "input": "`kov.solve` keyword"}


class SettingsTable(Directive):
    """A table of every setting: name, command-line option, kind, default,
    range, where it is set, and what it does."""

    has_content = False

    def run(self):
        from kov import _engine

        headers = ["setting", "option", "default", "range", "where", "what it does"]
        table = nodes.table()
        group = nodes.tgroup(cols=len(headers))
        table += group
        for width in (14, 16, 10, 16, 16, 40):
            group += nodes.colspec(colwidth=width)
        head = nodes.thead()
        group += head
        head += self.row(headers)
        body = nodes.tbody()
        group += body
        for entry in _engine.option_table():
            shown = entry["cli"] or "(Python only)"
            body += self.row([entry["name"], shown, entry["default"] or "(from the content)",
                              entry["range"], HOMES[entry["home"]].replace("`", ""),
                              entry["help"]])
        return [table]

    @staticmethod
    def row(cells):
        row = nodes.row()
        for text in cells:
            entry = nodes.entry()
            entry += nodes.paragraph(text=text)
            row += entry
        return row


def setup(app):
    app.add_directive("kov-settings", SettingsTable)
    return {"parallel_read_safe": True}
