"""The include rules of scripts/include_rules.py refuse a wrong include in
every layer and let the right ones through: each case is one include line, in
a file that stands where the case says, against the source tree itself."""

import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))
import include_rules  # noqa: E402

# (where the file stands, the include, what it names or None when allowed)
CASES = [
    # The module sees the frame's interfaces and its own folders only.
    ("module/core/Probe.cpp", '"vel/VELCSO.h"', None),
    ("module/window/Probe.cpp", '"core/VELAfrCollabTrace.h"', None),
    ("module/core/Probe.cpp", '"vel/frame/Participant.h"',
     "platform/frame/include/vel/frame/Participant.h"),
    ("module/core/Probe.cpp", '"vel/service/RunLoop.h"',
     "platform/service/include/vel/service/RunLoop.h"),
    ("module/core/Probe.cpp", "<QWidget>", "<QWidget> (qt)"),
    # velframe: its interfaces and its own headers stand on nothing above.
    ("platform/include/vel/Probe.h", '"vel/frame/Participant.h"',
     "platform/frame/include/vel/frame/Participant.h"),
    ("platform/frame/include/vel/frame/Probe.h", '"objectmodel/Allocator.h"',
     "platform/objectmodel/Allocator.h"),
    ("platform/frame/Probe.cpp", '"objectmodel/Allocator.h"', None),
    ("platform/frame/Probe.cpp", '"vel/service/Seat.h"', "platform/service/include/vel/service/Seat.h"),
    ("platform/objectmodel/Probe.cpp", '"vel/testing/Faults.h"',
     "platform/testing/include/vel/testing/Faults.h"),
    # velservice stands on velframe's public headers, below velnats.
    ("platform/service/Probe.cpp", '"vel/frame/Participant.h"', None),
    ("platform/service/Probe.cpp", '"objectmodel/Allocator.h"', "platform/objectmodel/Allocator.h"),
    ("platform/service/Probe.cpp", '"vel/nats/SessionLink.h"',
     "platform/transport/include/vel/nats/SessionLink.h"),
    ("platform/service/Probe.cpp", "<nats/nats.h>", "<nats/nats.h> (nats)"),
    ("platform/transport/Probe.cpp", "<nats/nats.h>", None),
    ("platform/transport/Probe.cpp", '"vel/testing/Faults.h"',
     "platform/testing/include/vel/testing/Faults.h"),
    ("platform/step/Probe.cpp", "<STEPControl_Reader.hxx>", None),
    ("platform/step/Probe.cpp", '"vel/service/RunLoop.h"',
     "platform/service/include/vel/service/RunLoop.h"),
    # The programs load the module, never include it, nor each other.
    ("host/common/Probe.cpp", '"vel/nats/SessionLink.h"', None),
    ("host/common/Probe.cpp", '"core/VELAfrCollabTrace.h"', "module/core/VELAfrCollabTrace.h"),
    ("host/common/Probe.cpp", '"ParticipantWindow.h"', "host/studio/ParticipantWindow.h"),
    ("host/common/Probe.cpp", '"vel/testing/Faults.h"',
     "platform/testing/include/vel/testing/Faults.h"),
    ("host/common/Probe.cpp", "<QWidget>", "<QWidget> (qt)"),
    ("host/common/Probe.cpp", "<STEPControl_Reader.hxx>",
     "<STEPControl_Reader.hxx> (occ-data-exchange)"),
    ("host/cli/Probe.cpp", '"Runner.h"', None),
    ("host/cli/Probe.cpp", '"ParticipantWindow.h"', "host/studio/ParticipantWindow.h"),
    ("host/studio/Probe.cpp", "<QtTest/QTest>", None),
    ("host/studio/Probe.cpp", '"../cli/Shell.h"', "host/cli/Shell.h"),
    ("host/studio/Probe.cpp", "<STEPControl_Reader.hxx>",
     "<STEPControl_Reader.hxx> (occ-data-exchange)"),
    # Tests, benchmarks, fuzzers and their support.
    ("tests/window/Probe.cpp", '"core/VELAfrCollabTrace.h"', None),
    ("tests/window/Probe.cpp", '"objectmodel/Allocator.h"', "platform/objectmodel/Allocator.h"),
    ("bench/Probe.cpp", '"vel/testing/Faults.h"', "platform/testing/include/vel/testing/Faults.h"),
    ("fuzz/Probe.cpp", '"ParticipantWindow.h"', "host/studio/ParticipantWindow.h"),
    ("support/Probe.cpp", '"vel/frame/Participant.h"',
     "platform/frame/include/vel/frame/Participant.h"),
]


class IncludeRulesTest(unittest.TestCase):
    def test_each_layer_refuses_what_it_may_not_include(self):
        for where, include, refused in CASES:
            with self.subTest(where=where, include=include):
                found = include_rules.check_source(ROOT, where, f"// probe\n#include {include}\n")
                if refused is None:
                    self.assertEqual(found, [])
                else:
                    folder = include_rules.governing_folder(where)
                    self.assertEqual(found, [f"{where}:2:1: error: includes {refused}, which "
                                             f"{folder}/ may not include "
                                             f"(scripts/include_rules.py) [include-rules]"])

    def test_a_folder_without_rules_is_a_finding(self):
        found = include_rules.check_source(ROOT, "web/Probe.cpp", '#include "vel/VELCSO.h"\n')
        self.assertEqual(len(found), 1)
        self.assertIn("web/Probe.cpp:1:1: error: no include rules for its folder", found[0])

    def test_an_include_found_under_two_roots_is_a_finding(self):
        with tempfile.TemporaryDirectory() as tree:
            for folder in ("module", "host/common"):
                (Path(tree) / folder).mkdir(parents=True)
                (Path(tree) / folder / "Twice.h").write_text("")
            found = include_rules.check_source(Path(tree), "tests/Probe.cpp",
                                               '#include "Twice.h"\n')
        self.assertEqual(found, ['tests/Probe.cpp:1:1: error: "Twice.h" names more than one file '
                                 '(module/Twice.h, host/common/Twice.h) [include-rules]'])

    def test_the_tree_keeps_the_rules(self):
        self.assertEqual(include_rules.check(ROOT, include_rules.tree_files(ROOT)), [])


if __name__ == "__main__":
    unittest.main()
