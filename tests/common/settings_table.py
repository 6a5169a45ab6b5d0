"""The settings table (settings/settings_table.h) as the Python tests read it,
one row a line, as cmake/SettingsTexts.cmake reads it for the build:

    import settings_table
    settings_table.SETTINGS["level"].maximum      # 100
    settings_table.DEFAULTS                       # (5, 5, 50), in the table's order

SETTINGS is keyed by the option without its dashes ("stroke-length"), in the
table's order, which is CharcoalParams' order.
"""
import collections
import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "settings",
                     "settings_table.h")

Setting = collections.namedtuple(
    "Setting", "name field option label help minimum maximum default step")

_ROW_START = re.compile(r"^#define CHARCOAL_SETTING_[A-Z_]+\(X\) ")
_ROW = re.compile(r'^#define CHARCOAL_SETTING_[A-Z_]+\(X\) +X\( *([A-Za-z]+), *([A-Za-z]+), '
                  r'*"([^"]*)", *"([^"]*)", *"([^"]*)", *(-?[0-9]+), *(-?[0-9]+), *(-?[0-9]+), '
                  r'*(-?[0-9]+) *\)$')


def _read(path):
    settings = collections.OrderedDict()
    with open(path) as f:
        for line in f:
            if not _ROW_START.match(line):
                continue
            found = _ROW.match(line.rstrip("\n"))
            if not found:
                raise SystemExit("%s: not a row of the settings table: %s" % (path, line))
            name, field, option, label, help_text = found.groups()[:5]
            numbers = [int(v) for v in found.groups()[5:]]
            settings[option[2:]] = Setting(name, field, option, label, help_text, *numbers)
    if not settings:
        raise SystemExit("%s: no rows found" % path)
    return settings


SETTINGS = _read(TABLE)
DEFAULTS = tuple(s.default for s in SETTINGS.values())
