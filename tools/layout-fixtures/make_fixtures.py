#!/usr/bin/env python3
"""Records the expected boxes of the UI layout tests from a real browser.

Each case below is a tree of nodes with CSS properties. The script writes all
cases into one local HTML page in the layout model of the UI layer (border
boxes, every node a flex row unless it says otherwise, roots placed like
absolutely positioned boxes in a window of the case's size, texts as blocks
in the Outfit font), lays it out in headless chromium, reads every node's box
and writes tests/engine/fixtures/layout.json, which the layout tests replay.

With --random it writes seeded random trees in the style subset the layout
supports (no text), each laid out at the scale factors 1, 1.5 and 2, into
tests/engine/fixtures/layout_random.json (or --out), for the differential test.

Run by hand (not by the build), from the repository root:
    tools/layout-fixtures/make_fixtures.py
    tools/layout-fixtures/make_fixtures.py --random [--seed S] [--count N] [--out FILE]
Needs `apt-get install -y chromium` and scripts/setup (for the font).
"""
import argparse
import html
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
FONT = ROOT / "node_modules/@expo-google-fonts/outfit/400Regular/Outfit_400Regular.ttf"
OUT = ROOT / "tests/engine/fixtures/layout.json"
RANDOM_OUT = ROOT / "tests/engine/fixtures/layout_random.json"
SCALES = [1, 1.5, 2]


def n(style=None, *children, text=None, size=None, line_height=None, align=None, nowrap=False):
    """A node: CSS properties, children, and for a text node its string and font size."""
    node = {"style": dict(style or {}), "children": list(children)}
    if text is not None:
        node["text"] = text
        node["font_size"] = size or 16
        node["line_height"] = line_height or 1.2
        if align:
            node["text_align"] = align
        if nowrap:
            node["nowrap"] = True
    return node


def box(w, h, **extra):
    s = {"width": f"{w}px", "height": f"{h}px"}
    s.update({k.replace("_", "-"): v for k, v in extra.items()})
    return s


def css(**kw):
    return {k.replace("_", "-"): v for k, v in kw.items()}


CASES = []


def case(name, window, tree):
    CASES.append({"name": name, "window": list(window), "tree": tree})


# ---- flex: grow, shrink, basis
case("grow_ratio", (400, 300),
     n(box(300, 100), n(css(flex_grow=1)), n(css(flex_grow=2)), n(box(30, 20))))
case("shrink_weighted_by_basis", (400, 300),
     n(box(200, 50), n(box(150, 20, flex_shrink=1)), n(box(150, 20, flex_shrink=3))))
case("basis_px_and_percent", (400, 300),
     n(box(400, 40), n(css(flex_basis="50px", flex_grow=1)), n(css(flex_basis="25%", flex_grow=1)),
       n(css(flex_basis="0px", flex_grow=2))))
case("basis_overrides_width", (400, 300),
     n(box(300, 40), n(css(width="200px", flex_basis="60px")), n(css(width="10px"))))
case("grow_clamped_by_max", (400, 300),
     n(box(300, 40), n(css(flex_grow=1, max_width="50px")), n(css(flex_grow=1))))
case("shrink_clamped_by_min", (400, 300),
     n(box(100, 40), n(box(100, 10, min_width="80px")), n(box(100, 10))))
case("auto_min_size_is_content", (400, 300),
     n(box(120, 60), n({}, text="Wonderful longish", size=16), n(box(100, 10))))
case("scroll_container_min_size_zero", (400, 300),
     n(box(120, 60), n(css(overflow="scroll", width="100px")), n(box(100, 10))))
# ---- wrap and gaps
case("wrap_with_gaps", (400, 300),
     n(box(250, 200, flex_wrap="wrap", row_gap="10px", column_gap="10px"),
       *[n(box(80, 30)) for _ in range(5)]))
case("wrap_align_content_center", (400, 300),
     n(box(250, 200, flex_wrap="wrap", align_content="center", column_gap="5px"),
       *[n(box(80, 30 + 10 * i)) for i in range(5)]))
case("wrap_grow_per_line", (400, 300),
     n(box(250, 100, flex_wrap="wrap"), n(box(100, 20, flex_grow=1)), n(box(100, 20, flex_grow=1)),
       n(box(100, 20, flex_grow=1))))
case("column_gap_and_center", (400, 300),
     n(box(200, 200, flex_direction="column", row_gap="12px", align_items="center"),
       n(box(50, 20)), n(box(80, 30)), n(css(height="10px"))))
# ---- justify and align
for jc in ["flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"]:
    case(f"justify_{jc}", (400, 300), n(box(300, 40, justify_content=jc), n(box(40, 20)), n(box(60, 20)), n(box(50, 20))))
case("justify_space_between_single", (400, 300), n(box(300, 40, justify_content="space-between"), n(box(40, 20))))
case("justify_center_overflow", (400, 300),
     n(box(100, 40, justify_content="center"), n(box(80, 20, flex_shrink=0)), n(box(80, 20, flex_shrink=0))))
for ai in ["flex-start", "flex-end", "center", "stretch"]:
    case(f"align_items_{ai}", (400, 300), n(box(300, 80, align_items=ai), n(css(width="40px")), n(box(60, 30))))
case("align_self_overrides", (400, 300),
     n(box(300, 80, align_items="center"), n(css(width="40px", align_self="stretch")),
       n(box(60, 30, align_self="flex-end")), n(box(60, 30))))
case("row_reverse", (400, 300), n(box(300, 40, flex_direction="row-reverse", column_gap="10px"), n(box(40, 20)), n(box(60, 20))))
case("column_reverse_justify_end", (400, 300),
     n(box(100, 200, flex_direction="column-reverse", justify_content="flex-end"), n(box(40, 20)), n(box(60, 30))))
case("baseline", (400, 300),
     n(box(300, 80, align_items="baseline", column_gap="5px"),
       n({}, text="Label", size=12, line_height=1.0), n({}, text="128", size=30, line_height=1.0),
       n(css(padding_top="10px"), n({}, text="x", size=16, line_height=1.0))))
# ---- sizes
case("percent_sizes_and_padding", (400, 300),
     n(box(200, 100, padding="10%"), n(css(width="50%", height="50%")), n(css(width="25%", flex_shrink=0))))
case("border_box_sizes", (400, 300),
     n(css(width="100%", height="100%", padding="16px", border="2px solid", flex_direction="column", row_gap="16px"),
       n(css(padding="14px 8px", border="1px solid")), n(css(flex_grow=1, border_width="3px", border_style="solid"))))
case("min_max_height_column", (400, 300),
     n(box(100, 200, flex_direction="column"), n(css(flex_grow=1, max_height="40px")),
       n(css(height="10px", min_height="30px")), n(css(flex_grow=1))))
case("aspect_ratio_width", (400, 300),
     n(box(200, 300, flex_direction="column", align_items="flex-start"),
       n(css(width="100%", aspect_ratio="91 / 51")), n(css(height="40px", aspect_ratio="2"))))
case("aspect_ratio_stretched_in_column", (400, 300),
     n(box(180, 300, flex_direction="column"), n(css(aspect_ratio="3"))))
case("auto_margins", (400, 300),
     n(box(300, 100), n(box(40, 20, margin_left="auto")), n(box(40, 20, margin="auto"))))
case("auto_margin_pushes_end_in_column", (400, 300),
     n(box(100, 200, flex_direction="column"), n(box(40, 20)), n(box(40, 20, margin_top="auto"))))
case("negative_margins", (400, 300),
     n(box(300, 100, padding="10px"), n(box(60, 30, margin_top="-6px", margin_left="-5px")),
       n(box(60, 30, margin_left="-20px")), n(css(flex_grow=1, margin_right="-10px"))))
# ---- absolute
case("absolute_insets", (400, 300),
     n(box(300, 200, padding="10px", border="2px solid"),
       n(box(50, 40, position="absolute", left="10px", top="5px")),
       n(box(50, 40, position="absolute", right="0px", bottom="0px")),
       n(css(position="absolute", left="0px", right="0px", top="72px", bottom="0px")),
       n(css(position="absolute", left="10%", top="40%", width="20%", height="10%"))))
case("absolute_auto_margins_centre", (400, 300),
     n(box(300, 200), n(box(60, 40, position="absolute", left="0px", right="0px", top="0px", bottom="0px", margin="auto"))))
case("absolute_static_position", (400, 300),
     n(box(300, 200, justify_content="center", align_items="flex-end"), n(box(60, 40, position="absolute")),
       n(box(30, 30))))
case("absolute_shrink_to_fit", (400, 300),
     n(box(300, 200), n(css(position="absolute", left="12px", top="0px", column_gap="4px"), n(box(11, 11)),
                        n({}, text="Sky line", size=11))))
case("root_absolute_in_window", (400, 300),
     n(css(position="absolute", left="0px", right="0px", top="40%", justify_content="center"),
       n({}, text="Banner", size=30)))
# ---- display none and hidden room
case("display_none", (400, 300),
     n(box(300, 50, column_gap="10px"), n(box(40, 20)), n(box(40, 20, display="none"), n(box(10, 10))), n(box(40, 20))))
# ---- grid
case("grid_fr_px_gaps", (400, 300),
     n(box(300, 200, display="grid", grid_template_columns="100px 1fr 2fr", grid_template_rows="40px 1fr",
               column_gap="10px", row_gap="20px"), *[n({}) for _ in range(6)]))
case("grid_repeat_fixed_tracks", (400, 400),
     n(css(display="grid", grid_template_columns="repeat(3, 30px)", grid_template_rows="repeat(2, 30px)",
           row_gap="3px", column_gap="3px", border="3px solid"), *[n({}) for _ in range(6)]))
case("grid_implicit_rows_auto_flow", (400, 400),
     n(css(display="grid", width="200px", grid_template_columns="repeat(5, 30px)", grid_auto_rows="30px",
           row_gap="10px", column_gap="10px"), *[n(css(width="30px", height="30px")) for _ in range(12)]))
case("grid_auto_rows_by_content", (400, 400),
     n(css(display="grid", width="300px", grid_template_columns="1fr 1fr", row_gap="16px", column_gap="12px"),
       n(box(10, 40)), n(box(10, 60)), n(css(height="20px")), n({})))
case("grid_auto_columns_content", (400, 400),
     n(css(display="grid", grid_template_columns="auto auto 1fr", width="300px"),
       n(box(50, 10)), n(box(80, 10)), n(box(10, 10))))
case("grid_span_and_placement", (400, 400),
     n(css(display="grid", width="300px", grid_template_columns="repeat(3, 1fr)", grid_auto_rows="40px"),
       n(css(grid_column="span 2")), n({}), n(css(grid_column="3", grid_row="3")), n({}), n({})))
case("grid_alignment_in_cells", (400, 400),
     n(css(display="grid", width="200px", grid_template_columns="100px 100px", grid_template_rows="60px",
           align_items="center", justify_items="center"), n(box(20, 20)), n(box(30, 10, align_self="end"))))
case("grid_fr_tracks_keep_content_min", (400, 400),
     n(css(display="grid", width="100px", grid_template_columns="1fr 1fr"), n(box(80, 10)), n({})))
# track sizing: growth limits, spanning items, fractions
case("grid_spanning_items_and_fractions", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # a spanning item's minimum goes to the track that has no limit yet
       n(css(display="grid"), n({}), n(css(grid_column="span 2", width="45px"))),
       # a span over a fraction feeds the fraction
       n(css(display="grid", grid_template_columns="0.5fr"), n(css(grid_column="span 3", width="90px"))),
       # the space put between tracks belongs to an item spanning them
       n(css(display="grid", width="74px", justify_content="space-between"), n(css(grid_column="span 2"))),
       # fractions summing below one leave room for auto tracks to stretch into
       n(css(display="grid", width="120px", grid_template_columns="auto 0.5fr"), n({}))))
case("grid_percentages_of_areas_and_auto_heights", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # an item's margins resolve against its area's width, not the grid's
       n(css(display="grid", width="200px", grid_template_columns="30% 1fr"),
         n(css(width="50px", margin="10% 0px 0px 10%"))),
       # percentage rows and gaps of an auto height count as auto and 0, then resolve against it
       n(css(display="grid", grid_template_rows="50% 28px", row_gap="10%", width="20px"), n({}), n({})),
       # an item that is not stretched has an indefinite height for its children
       n(css(display="grid", align_items="start", width="20px"),
         n({}, n(css(height="75%", width="5px", margin_top="12px")))),
       # a minimum height stretches the auto rows
       n(css(display="grid", min_height="90px", width="20px"), n({}))))
case("grid_items_with_ratios_and_minimums", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # a fixed row gives a ratio item its height, and so its column
       n(css(display="grid", grid_auto_rows="48px"), n(css(aspect_ratio="2"))),
       # an explicit stretch wins over the ratio, normal alignment does not
       n(css(display="grid", grid_template_columns="33px 33px"),
         n(css(height="27px", aspect_ratio="0.5", justify_self="stretch")), n(css(height="27px", aspect_ratio="0.5"))),
       # a scroll container has no content minimum
       n(css(display="grid", height="4px", width="20px"), n(css(overflow="scroll"), n(css(padding_top="10px")))),
       # a given min-height is the minimum, not the content
       n(css(display="grid", height="15px", width="20px"), n(css(min_height="16px"), n(box(5, 118))))))
case("grid_baselines_placement_and_auto_margins", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # items aligned by baseline line up their bottoms when they have no text
       n(css(display="grid", grid_template_columns="20px 20px 20px", align_items="baseline"),
         n(css(margin_top="11px")), n({}), n(css(border_width="4px 0px 0px 0px"))),
       # items locked to a row add columns rather than overlap
       n(css(display="grid"), n(css(grid_row="2")), n(css(grid_row="2", border_width="0px 0px 0px 2px"))),
       n(css(display="grid", grid_auto_flow="column"), n(css(grid_column="3", padding="0px 0px 10px 0px")),
         n(css(grid_column="3", width="6px"))),
       # auto margins take no negative free space
       n(css(display="grid", grid_template_columns="20px", justify_items="end"),
         n(css(min_width="35px", margin_left="auto")))))
case("grid_ratio_items_in_their_areas", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # a fixed row gives an unstretched ratio item its width
       n(css(display="grid", grid_template_rows="39px"), n(css(aspect_ratio="2", margin_left="auto"))),
       # an explicitly stretched height makes the width through the ratio
       n(css(display="grid", width="25px", grid_template_rows="46px", align_items="stretch"),
         n(css(aspect_ratio="16 / 9", overflow="hidden"))),
       # a percentage height counts as auto for the row, then resolves against it
       n(css(display="grid", width="45px"), n(css(height="75%", aspect_ratio="3 / 4")))))
case("grid_intrinsic_sizes_from_minimum_contributions", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # an auto-sized item spanning a fraction has no minimum: the fraction takes half its width
       n(css(display="grid", grid_template_columns="0.5fr"), n(css(grid_column="span 2"), n(box(131, 5)))),
       # a scroll container adds nothing to the grid's smallest width, so the grid shrinks
       n(css(width="30px"), n(box(20, 5, flex_shrink=0)),
         n(css(display="grid"), n(css(overflow="scroll"), n(box(40, 5))))),
       # a percentage row found from the content does not feed back into the columns
       n(css(display="grid", grid_template_rows="50% 46px"), n(css(aspect_ratio="2"))),
       # an item whose height depends on the rows stays out of baseline alignment
       n(css(display="grid", grid_template_columns="20px 20px", align_items="baseline"),
         n(css(padding="12px 0px 0px 0px")), n(css(height="100%")))))
case("grid_ratios_and_their_content", (400, 300),
     n(css(align_items="flex-start", column_gap="10px"),
       # an item's height through its ratio is never below its content's
       n(css(display="grid"), n(css(width="40px", aspect_ratio="16 / 9"), n(box(10, 85)))),
       # a grid's own ratio gives the height its percentage rows and fractions resolve against
       n(css(display="grid", width="49px", aspect_ratio="2", grid_template_rows="28px 50%"), n(css(width="49px"))),
       n(css(display="grid", width="40px", aspect_ratio="2", grid_template_rows="2fr 1fr"),
         n(css(padding="30px 0px 0px 0px"))),
       # an absolute child given an alignment and too wide for its insets starts at the containing block
       n(css(display="grid", grid_template_columns="61px"),
         n(css(position="absolute", justify_self="stretch", left="50%", right="17px", width="87px",
               height="5px")))))
case("grid_absolute_children_by_lines", (400, 300),
     n(css(display="grid", grid_template_columns="40px 60px", grid_template_rows="30px 50px", padding="10px",
           justify_items="center"),
       n({}),
       n(css(position="absolute", grid_column="2", grid_row="2", left="5px", bottom="5px", width="20px",
             height="10px")),
       n(css(position="absolute", grid_column="2", width="18px", height="6px")),
       n(css(position="absolute", grid_column="3", grid_row="1", align_self="end", width="4px", height="4px")),
       n(css(position="absolute", grid_column="span 2", right="0px", top="0px", width="8px", height="8px"))))
# ---- text
LONG = "Click a game, or use the arrows and Enter to start playing"
case("text_wraps_in_fixed_width", (400, 300), n(box(180, 200, flex_direction="column"), n({}, text=LONG, size=16)))
case("text_centred_lines", (400, 300),
     n(box(200, 200, flex_direction="column"), n({}, text=LONG, size=14, align="center")))
case("text_explicit_breaks", (400, 300), n(box(300, 200, align_items="flex-start"), n({}, text="One\nTwo lines\n3", size=20)))
case("text_nbsp_does_not_break", (400, 300),
     n(box(120, 200, flex_direction="column"), n({}, text="Play again\u00a0now please", size=18)))
case("text_shrink_to_content", (400, 300),
     n(box(300, 100, align_items="center", column_gap="14px"), n(css(padding="8px 14px", border="1px solid"),
                                                              n({}, text="\u2039  All games", size=17)),
       n({}, text="Sudoku", size=24)))
case("text_nowrap", (400, 300), n(box(100, 100, flex_direction="column"), n({}, text="Never wraps at all", size=16, nowrap=True)))
# ---- a screen
case("screen_like", (430, 880),
     n(css(width="100%", height="100%", flex_direction="column", padding="16px", row_gap="16px"),
       n(css(align_items="center", column_gap="14px"), n(css(padding="8px 14px", border="1px solid"),
                                                         n({}, text="\u2039  All games", size=17)),
         n({}, text="Title", size=24)),
       n(css(flex_direction="column", align_items="center", flex_grow=1, flex_basis="0px", min_height="0px", row_gap="12px"),
         n(css(width="100%", justify_content="space-between", align_items="flex-end"),
           n(css(width="110px", flex_direction="column")), n(css(width="110px"))),
         n(css(width="353px", height="314px"))),
       n({}, text="Keys: arrows move and Enter places it, Esc puts it back, Tab for buttons", size=12, align="center")))


# ---- more flex: reverse wrapping, line distribution, nested intrinsic sizes
case("wrap_reverse", (400, 300),
     n(box(200, 120, flex_wrap="wrap-reverse", column_gap="10px"), *[n(box(60, 30)) for _ in range(5)]))
for ac in ["flex-start", "flex-end", "space-between", "space-around", "space-evenly", "stretch"]:
    case(f"align_content_{ac}", (400, 300),
         n(box(200, 200, flex_wrap="wrap", align_content=ac), *[n(css(width="90px", min_height="20px")) for _ in range(5)]))
case("column_wrap", (400, 300),
     n(box(200, 100, flex_direction="column", flex_wrap="wrap", column_gap="8px"), *[n(box(40, 30)) for _ in range(5)]))
case("nested_shrink_to_fit", (400, 300),
     n(box(300, 200, flex_direction="column", align_items="flex-start"),
       n(css(padding="6px", column_gap="4px"), n({}, text="Level", size=14), n({}, text="twelve", size=20)),
       n(css(flex_direction="column", row_gap="2px", padding="4px", border="1px solid"),
         n(box(30, 10)), n(css(width="50%", height="10px")), n({}, text="Hold", size=12))))
case("column_items_fit_content_width", (400, 300),
     n(box(150, 300, flex_direction="column", align_items="center"),
       n({}, text="Click the hills or press Space to start", size=14), n(box(40, 10))))
case("percent_margins_and_gaps", (400, 300),
     n(box(300, 100, column_gap="5%", padding_left="10%"), n(box(50, 20, margin_left="10%")), n(box(50, 20, margin_top="5%"))))
case("stats_row_baseline_groups", (430, 300),
     n(css(height="22px", column_gap="16px", align_items="center", justify_content="center", width="430px"),
       *[n(css(column_gap="5px", align_items="baseline"), n({}, text=l, size=12, line_height=1.0),
           n({}, text="0", size=17, line_height=1.0)) for l in ["LEVEL", "ROWS", "SCORE", "BEST"]]))
case("side_columns_share_height", (400, 400),
     n(box(300, 300, column_gap="10px"),
       n(css(width="77px", flex_direction="column", row_gap="6px"), n(css(height="60px")),
         n(css(flex_basis="0px", flex_grow=1)), n(css(flex_basis="0px", flex_grow=1)), n(css(flex_basis="0px", flex_grow=1.7))),
       n(css(flex_direction="column", align_items="center", justify_content="center", row_gap="10px"),
         n(box(100, 150)), n(box(60, 44)))))
case("absolute_in_row_bottom_corners", (400, 300),
     n(box(300, 200, justify_content="center"), n(box(200, 200)),
       n(box(64, 64, position="absolute", bottom="0px", left="0px")),
       n(box(64, 64, position="absolute", bottom="0px", right="0px"))))
# ---- more grid
case("grid_column_flow", (400, 400),
     n(css(display="grid", grid_auto_flow="column", grid_template_rows="30px 30px", grid_auto_columns="50px",
           column_gap="4px", row_gap="4px"), *[n({}) for _ in range(5)]))
case("grid_min_max_content_tracks", (400, 400),
     n(css(display="grid", width="360px", grid_template_columns="min-content max-content 1fr", column_gap="6px"),
       n({}, text="two words", size=16), n({}, text="two words", size=16), n({}, text="rest", size=16)))
case("grid_percent_tracks_and_padding", (400, 400),
     n(css(display="grid", width="300px", height="200px", padding="10px", grid_template_columns="25% 1fr",
           grid_template_rows="50% auto"), n({}), n({}), n({}), n(box(20, 20))))
case("grid_in_shrink_to_fit_parent", (400, 400),
     n(css(flex_direction="column", align_items="flex-start"),
       n(css(display="grid", grid_template_columns="repeat(3, 32px)", grid_template_rows="repeat(3, 32px)",
             row_gap="3px", column_gap="3px", border="3px solid", padding="2px"), *[n({}) for _ in range(9)])))
case("picker_tiles", (430, 880),
     n(css(width="100%", height="100%", flex_direction="column", padding="16px", row_gap="16px"),
       n({}, text="Tolvane Games", size=34),
       n(css(display="grid", grid_template_columns="1fr 1fr", row_gap="16px", column_gap="12px"),
         *[n(css(flex_direction="column", row_gap="6px"),
             n(css(width="100%", aspect_ratio="91 / 51", border="1px solid")),
             n({}, text=t, size=18), n({}, text="Fit the blocks, clear the lines", size=13))
           for t in ["Dezerodov", "Raviva Zuzav", "Sudoku", "Vavuzizov"]])))
case("sudoku_box_with_pencil_grid", (400, 400),
     n(css(display="grid", grid_template_columns="repeat(3, 40px)", grid_template_rows="repeat(3, 40px)", column_gap="1px", row_gap="1px"),
       *[n(css(align_items="center", justify_content="center"),
           n(css(position="absolute", left="0px", top="0px", width="40px", height="40px", display="grid",
                 grid_template_columns="repeat(3, 1fr)", grid_template_rows="repeat(3, 1fr)"),
             *[n(css(align_items="center", justify_content="center")) for _ in range(9)])) for _ in range(2)]))


# ---- pieces of the game screens
case("info_row_with_wrapping_help", (430, 400),
     n(css(width="353px", flex_wrap="wrap", row_gap="10px", column_gap="12px", align_items="center",
           justify_content="space-between"),
       n(css(flex_grow=1, flex_basis="180px", column_gap="6px"), n({}, text="i", size=14),
         n({}, text="Click or drag a shape onto the grid. Fill a whole row or column to clear it.", size=13)),
       n(css(flex_wrap="wrap", flex_grow=1, row_gap="6px", column_gap="8px", align_items="center",
             justify_content="flex-end"),
         n(css(padding="8px 14px", border="1px solid", column_gap="6px", align_items="center"),
           n({}, text="R", size=15), n({}, text="New game", size=15)))))
case("upgrade_tiles_share_width", (430, 400),
     n(css(width="380px", column_gap="8px"),
       *[n(css(flex_direction="column", align_items="center", justify_content="space-between",
               padding="10px 6px", border="1px solid", row_gap="5px", flex_grow=1, flex_basis="0px"),
           n({}, text="U", size=26), n({}, text=label, size=15),
           n({}, text=desc, size=11, align="center"),
           n(css(column_gap="4px"), *[n(box(9, 9, border="1px solid")) for _ in range(5)]),
           n(css(min_height="15px"), n({}, text="", size=12)))
         for label, desc in [("Push", "Holding presses harder"), ("Coin value", "Each coin worth 2"),
                             ("Top speed", "Rolls faster at full speed")]]))
case("wheel_row_with_corner_buttons", (430, 400),
     n(css(width="398px", height="280px", justify_content="center"),
       n(box(280, 280, border="2px solid"), *[n(box(70, 70, position="absolute", left=f"{l}px", top=f"{t}px"))
                                              for l, t in [(103, 0), (200, 97), (103, 194)]]),
       n(box(64, 64, position="absolute", bottom="0px", left="0px", flex_direction="column", row_gap="2px",
             align_items="center", justify_content="center"), n({}, text="S", size=24), n({}, text="Shuffle", size=13)),
       n(box(64, 64, position="absolute", bottom="0px", right="0px"))))
case("who_row_with_button", (430, 400),
     n(css(width="398px", flex_direction="column", padding="12px 14px", border="1px solid", row_gap="8px"),
       n({}, text="Who's playing?", size=13),
       n(css(align_items="center", justify_content="space-between", column_gap="10px"),
         n({}, n({}, text="Nobody yet. You can still play: your scores are kept on this device and go to the "
                           "family board once someone signs in.", size=14)),
         n(css(padding="8px 12px", border="1px solid", column_gap="6px", align_items="center", flex_shrink=0),
           n({}, text="S", size=16), n({}, text="Sign in", size=15)))))

# ---- small trees where a browser and a naive reading of the rules part ways
case("grid_explicit_tracks_no_children", (400, 300),
     n(css(align_items="flex-start"), n(css(display="grid", grid_template_columns="40px", grid_template_rows="20px 5px"))))
case("row_max_content_ignores_basis", (400, 300),
     n(css(align_items="flex-start"), n({}, n(css(flex_basis="180px")))))
case("percent_heights_of_auto_parent_act_as_auto", (400, 300),
     n(css(align_items="flex-start"),
       n({}, n(css(height="50%", flex_direction="column"), n(box(20, 30))),
         n(css(min_height="50%", max_height="10%", width="10px"), n(box(5, 12))),
         n(box(10, 10, top="50%", position="relative")))))
case("basis_not_clamped_before_flexing", (400, 300),
     n(box(360, 40), n(css(min_width="210px", flex_grow=0.5))))
case("space_distribution_with_negative_free_space", (400, 300),
     n(box(100, 200, flex_direction="column", align_items="flex-start"),
       *[n(box(100, 40, justify_content=jc), n(box(80, 10, flex_shrink=0)), n(box(80, 10, flex_shrink=0)))
         for jc in ["space-around", "space-evenly", "space-between"]]))
case("column_percent_basis_in_indefinite_height", (400, 300),
     n(css(align_items="flex-start"), n(css(flex_direction="column"), n(css(flex_basis="50%", width="10px"), n(box(5, 30))))))
case("column_wrap_indefinite_height", (400, 300),
     n(css(align_items="flex-start"),
       n(css(flex_direction="column", flex_wrap="wrap"), *[n(box(40 + 10 * i, 100)) for i in range(4)])))
case("cross_auto_margins_negative_free_space", (400, 300),
     n(box(200, 20, align_items="flex-end"), n(box(30, 40, margin_top="auto")), n(box(30, 40, margin="auto 0px")),
       n(box(30, 40, margin_bottom="auto"))))
case("absolute_auto_margins_negative_free_space", (400, 300),
     n(box(100, 100),
       n(box(140, 150, position="absolute", left="0px", right="0px", top="0px", bottom="0px", margin="auto")),
       n(box(140, 150, position="absolute", left="0px", right="0px", top="0px", bottom="0px", margin_left="auto",
             margin_top="auto"))))
case("absolute_inset_area_below_zero_and_negative_margins", (400, 300),
     n(box(100, 100), n(css(position="absolute", left="70px", right="60px", top="80px", bottom="40px",
                            margin="-10px -5px"))))
case("absolute_align_self_with_both_insets", (400, 300),
     n(box(200, 100),
       *[n(css(position="absolute", top="10px", bottom="10px", left="0px", right="0px", align_self=a,
               justify_self=a), n(box(20, 20))) for a in ["center", "flex-end", "start", "stretch"]]))
case("grid_item_below_its_padding_and_border", (400, 300),
     n(css(display="grid", grid_template_columns="50px 50px", width="100px"),
       n(css(width="4px", height="3px", padding="5px", border_width="2px")), n(box(2, 2, padding="6px 3px"))))
case("aspect_ratio_cases", (400, 300),
     n(box(300, 260, align_items="flex-start", flex_wrap="wrap"),
       # automatic minimum through the ratio: a 50px-high item keeps 100px wide in a 40px space
       n(box(40, 60, align_items="flex-start"), n(css(height="50px", aspect_ratio="2"))),
       # padding and border with the ratio
       n(css(width="60px", aspect_ratio="2", padding="10px", border_width="4px")),
       n(css(width="10px", aspect_ratio="1", padding="10px")),
       # the other axis from the flexed size
       n(box(150, 100), n(css(flex_grow=1, aspect_ratio="3"))),
       # a stretched cross size wins over the ratio
       n(box(100, 60), n(css(width="20px", aspect_ratio="1"))),
       # min and max through the ratio
       n(box(200, 100, align_items="flex-start"), n(css(width="40px", min_height="30px", aspect_ratio="2")),
         n(css(width="80px", max_height="20px", aspect_ratio="1")), n(css(height="10px", min_width="50px", aspect_ratio="1")))))

case("base_size_before_limits", (400, 300),
     n(box(95, 40), n(css(width="63px", max_width="25px", flex_grow=1, flex_shrink=0.5)),
       n(css(width="101px", flex_shrink=0))))
case("absolute_ratio_before_insets_and_overflowing_alignment", (400, 300),
     n(box(100, 20),
       n(css(position="absolute", width="30px", aspect_ratio="2", top="2px", bottom="0px")),
       n(css(position="absolute", top="5px", bottom="5px", height="132px", width="10px", align_self="center"))))
case("padding_through_the_ratio", (400, 300),
     n(css(width="84px", align_items="flex-start", flex_wrap="wrap"),
       n(css(aspect_ratio="2", padding="8px 10px 8px 0px")),
       n(css(width="11px", flex_direction="column"), n(css(aspect_ratio="1", padding_top="12px")))))
case("wrap_reverse_overflowing_line_and_static_position", (400, 300),
     n(box(50, 20, flex_wrap="wrap-reverse"), n(box(10, 30)), n(box(10, 6, position="absolute"))))
case("percent_height_of_auto_row_is_not_stretched", (400, 300),
     n(css(width="100px", align_items="flex-start"),
       n({}, n(box(10, 40)), n(css(width="10px", height="50%")), n(css(width="10px")))))
case("grid_item_ratio_held_by_max_width", (400, 300),
     n(css(display="grid", grid_template_columns="100px"), n(css(height="60px", max_width="20px", aspect_ratio="1",
                                                                 justify_self="start"))))

case("column_wrap_definite_height_sums_columns", (400, 300),
     n(css(align_items="flex-start"),
       n(css(flex_direction="column", flex_wrap="wrap", height="100px"), n(box(10, 58)), n(box(117, 60)))))

case("column_text_with_max_width_wraps_to_its_height", (430, 400),
     n(css(width="398px", flex_direction="column", align_items="center", row_gap="8px"),
       n(css(max_width="300px"), text="Nobody's signed in, so this score is kept on this device. It goes to the "
                                      "family board once someone signs in and adds it.", size=13, align="center"),
       n(box(120, 30))))


# ---- ratios, baselines and distributions that random trees turned up
case("ratio_height_keeps_its_content_minimum", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       n(css(aspect_ratio="2"), n(css(height="44px"))),
       n(css(aspect_ratio="1"), n(css(padding_top="8px"))),
       # a percentage height of nothing is not auto: no minimum from the content
       n(css(height="50%", aspect_ratio="1"), n(css(height="30px")))))
case("ratio_row_height_is_definite_for_stretched_items", (400, 300),
     n(css(aspect_ratio="2"), n(css(width="32px", aspect_ratio="1"))))
case("percent_heights_under_a_ratio_box", (400, 300),
     n(css(height="140px", column_gap="4px"),
       # stretched across a definite line: percentages of the stretched height
       n(css(width="131px", aspect_ratio="1"), n(css(width="10px", height="33%"))),
       # else of the height the ratio makes of the width
       n(css(width="40px", aspect_ratio="2", align_self="flex-start"), n(css(width="10px", height="50%"))),
       n(css(align_self="flex-start"), n(css(aspect_ratio="1"), n(css(height="26px", max_height="20%"))))))
case("baselines_with_negative_margins_and_offsets", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       n(css(align_items="baseline"), n(css(width="5px", margin_top="-7px")),
         n(css(width="5px", margin="5% 0px -13px 14px")), n({}, n(box(5, 5, top="5px")))),
       n(css(align_items="baseline"), n(css(max_height="6px"), n(css(width="5px", min_height="39px"))),
         n(box(5, 3)))))
case("baselines_across_a_column", (400, 300),
     n(box(100, 100, flex_direction="column-reverse"), n(box(20, 10, align_self="baseline")),
       n(box(20, 10, margin_left="6px", align_self="baseline")), n(box(20, 10, margin_left="-11px", align_self="baseline"))))
case("container_baselines_in_visual_order", (400, 300),
     # a box without text takes its baseline from the item that comes first on
     # screen: the last one of a reversed direction, the last line under wrap-reverse
     n(css(align_items="baseline", column_gap="4px"),
       n(css(flex_direction="column-reverse"), n(box(10, 10)), n(box(10, 20))),
       n(css(flex_direction="row-reverse", align_items="flex-start"), n(box(10, 10)), n(box(10, 20))),
       n(css(width="10px", flex_wrap="wrap-reverse", align_items="flex-start"), n(box(10, 10)), n(box(10, 20))),
       n(css(flex_direction="column-reverse"), n({}), n(css(margin_bottom="-9px"))),
       n(box(10, 0))))
case("column_items_measured_within_their_width_limits", (400, 300),
     n(css(flex_direction="column", align_items="flex-start"),
       # the content is as tall as it is at the width the limit leaves, percentages included
       n(css(max_width="39px"), n(css(min_width="115px", padding="0px 0px 5% 0px"))),
       # the flex base size is the content's, not the item's minimum
       n(css(min_height="145px", flex_direction="column"), n(css(min_height="122px", width="10px", flex_grow=0.3)))))
case("column_wrap_breaks_where_the_minimum_beats_the_maximum", (400, 300),
     n(css(min_height="80px", max_height="0px", flex_direction="column", flex_wrap="wrap"), n(box(10, 20)),
       n(box(10, 20))))
case("column_baseline_ignores_items_aligned_across", (400, 300),
     # across a column, an item aligned by baseline does not give the column its baseline
     n(css(align_items="baseline"),
       n(css(flex_direction="column"), n(box(5, 3)), n(box(5, 10, align_self="baseline"))), n(box(5, 0))))
case("absolute_box_runs_past_the_end_of_a_scroll_container", (400, 300),
     n(box(20, 10, overflow="hidden"),
       n(css(position="absolute", top="43px", bottom="25px", width="5px", height="2px", align_self="center"))))
case("column_wrap_item_shrinks_to_its_widest_item", (400, 300),
     # its automatic minimum is taken where it makes one line, its base size where it wraps
     n(css(height="51px", width="10px"),
       n(css(column_gap="2px", flex_direction="column", flex_wrap="wrap"), n(box(3, 10)), n(box(4, 120))),
       n(css(flex_basis="41px"))))
case("column_wrap_adds_its_widest_item_to_a_min_content_row", (253, 398),
     # the row is wider than the window at max-content and fits at min-content
     n(css(height="51px"), n(css(min_width="128px")),
       n(css(column_gap="2px", flex_direction="column", flex_wrap="wrap"), n({}), n(css(height="120px"))),
       n(box(125, 10))))
case("column_item_of_unresolved_percentage_basis_has_no_definite_height", (400, 300),
     # the basis stands for the content, so the given height does not make percentages inside resolve
     n(css(flex_direction="column"),
       n(css(height="94px", flex_basis="50%"), n(css(width="5px", height="75%")), n(box(5, 2)))))
case("baseline_item_with_an_auto_margin_gives_no_baseline", (400, 300),
     n(css(align_items="baseline"), n(box(5, 0)),
       n({}, n(box(5, 0, align_self="center")),
         n(box(5, 145, margin="auto 0px 0px 0px", align_self="baseline")))))
case("wrapping_column_lines_up_baseline_items", (400, 300),
     # the start edges line up after the largest start margin, and the line holds them all
     n({}, n(css(flex_direction="column", flex_wrap="wrap-reverse", align_items="baseline"),
             n(css(margin="0px 0px 0px 15px")), n(css(width="153px")))))
case("scroll_container_baseline_stays_in_its_box_above_too", (400, 300),
     n({}, n(css(align_items="baseline"), n(box(5, 0)),
             n(css(overflow="hidden", width="5px"), n(css(margin="-2px 0px 11px 0px"))))))
case("wrapping_columns_measured_for_content_break_at_their_own_height", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a row adds up the lines a maximum height makes
       n({}, n(css(max_height="25px", flex_direction="column", flex_wrap="wrap"), n(box(2, 0)), n(box(4, 99)))),
       # the automatic minimum of a wrapping column in a column is its longest line
       n(css(max_height="128px", flex_direction="column"),
         n(css(width="5px", height="26px", padding="6px 0px 0px 0px", flex_direction="column", flex_wrap="wrap"),
           n(box(5, 8)), n(box(5, 13))),
         n(box(5, 110)))))
case("boxes_laid_out_for_a_baseline_keep_their_final_percentages", (400, 300),
     # measuring the outer row for its baseline lays the inner one out before
     # its percentage padding can resolve; the final layout must win
     n({}, n(css(width="78px", align_items="baseline"),
             n({}, n(css(height="55px", padding="10% 11px 10% 0px", align_items="baseline"), n(css(height="25%")))))))
case("wrap_reverse_baselines_and_single_line", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       n(box(30, 122, flex_wrap="wrap-reverse"), n(css(width="10px", align_self="baseline")),
         n(css(width="10px", height="20px", align_self="baseline"))),
       n(css(width="30px", min_height="100px", flex_wrap="wrap-reverse", align_content="space-between"), n(box(10, 10))),
       n(box(30, 50, flex_wrap="wrap-reverse", align_content="space-around"), n(box(10, 80)))))
case("space_around_and_evenly_overflow_to_the_start", (400, 300),
     n(box(100, 100, flex_direction="column", align_items="flex-start"),
       n(box(100, 20, flex_direction="row-reverse", justify_content="space-evenly"), n(box(80, 10, flex_shrink=0)),
         n(box(40, 10, flex_shrink=0))),
       n(box(100, 20, flex_direction="row-reverse", justify_content="space-around"), n(box(130, 10, flex_shrink=0)))))
case("column_flex_basis_lengths_and_percentages", (400, 300),
     n(css(align_items="flex-start"),
       n(css(flex_direction="column"), n(css(flex_basis="113px", align_items="center"), n(css(width="10px", height="33%")),
                                         n(css(width="10px", min_height="50%"))),
         # a percentage of an indefinite height is the content, not the given height
         n(css(width="10px", height="27px", flex_basis="30%")))))
case("wrap_max_content_contributions", (400, 300),
     n(css(align_items="flex-start", flex_direction="column"),
       n(css(flex_wrap="wrap"), n(css(margin_right="-10px")), n(css(border_width="0px 4px 0px 0px"))),
       n(css(flex_wrap="wrap"), n(css(width="196px", flex_basis="104px")))))

case("ratio_widths_from_content_and_limits", (400, 300),
     n(css(align_items="flex-start", column_gap="4px", flex_wrap="wrap", width="300px"),
       # a given height through the ratio does not cap the content's minimum
       n(css(height="13px", aspect_ratio="16 / 9"), n(css(margin="0px 13px"))),
       # a column sized by its content takes nothing through the ratio from a flexed height
       n(css(height="40px", flex_direction="column"), n(css(aspect_ratio="2", flex_grow=1))),
       # padding and border carry through the ratio only where the width has no minimum of its own
       n(css(width="10px"), n(css(min_width="20%", aspect_ratio="1", border_width="0px 0px 4px 0px"))),
       # the flex base size from the ratio comes before the limits
       n(css(width="69px"), n(css(height="13px", min_width="20%", aspect_ratio="1", flex_grow=0.3)))))
case("absolute_overflowing_alignment_in_inset_area_and_block", (400, 300),
     n(box(100, 20),
       n(css(height="0px"), n(css(position="absolute", top="-8px", bottom="50%", min_height="94px", width="5px",
                                   align_self="center"))),
       n(css(height="10px"), n(css(position="absolute", top="13px", bottom="0%", height="75%", width="5px",
                                    align_self="flex-end")))))

case("ratio_items_in_lines_of_indefinite_height", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # stretched across a line of indefinite height, the ratio gives no width
       n({}, n(css(margin_top="auto"), n(css(aspect_ratio="0.5"), n(css(height="91px"))))),
       # a wrapping row's lines are its items' own: its ratio height does not stretch them
       n(css(aspect_ratio="2", flex_wrap="wrap-reverse"), n(css(width="42px", aspect_ratio="1"))),
       # the content minimum across wins over a maximum the ratio carries over
       n(css(align_items="baseline"), n(css(max_width="45px", aspect_ratio="2"), n(css(width="5px", height="120px"))))))
case("ratio_minimums_carried_over_while_flexing", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # padding carried over sets the size, but the item's own minimum is where shrinking stops
       n(css(width="10px", padding_left="10px"), n(css(min_width="20%", aspect_ratio="1",
                                                      border_width="0px 0px 4px 0px"))),
       # a given minimum of the other axis is a minimum here too
       n(css(flex_wrap="wrap-reverse", width="60px"), n(css(min_width="20%", min_height="52px", aspect_ratio="2"))),
       # a percentage basis in a column of no height falls back to what the ratio makes
       n(css(flex_direction="column"), n(css(height="43px", aspect_ratio="3 / 4", flex_basis="10%")))))
case("wrap_intrinsic_widths", (400, 300),
     n(css(align_items="flex-start", flex_direction="column"),
       n(css(column_gap="7px", flex_wrap="wrap"), n(css(margin_left="-13px")), n({})),
       n(css(flex_wrap="wrap-reverse"), n(css(padding_right="11px")),
         n(css(min_width="50%", flex_basis="11px"), n(css(width="44px")))),
       n(css(width="100px"), n(css(flex_wrap="wrap"), n(css(flex_shrink=0, flex_basis="89px"))))))
case("absolute_boxes_with_ratios", (400, 300),
     n(box(100, 100),
       n(css(position="absolute", left="34px", right="60px", aspect_ratio="3 / 4", padding_left="9px")),
       n(css(position="absolute", height="0px", aspect_ratio="2", border_width="0px 0px 4px 0px")),
       n(css(position="absolute", top="20px", height="30px", aspect_ratio="3 / 4"), n(css(width="93px")))))

case("baselines_of_items_and_scroll_containers", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # across a column the start edges line up but the column is as wide as its widest item
       n(css(flex_direction="column-reverse"), n(css(align_self="baseline"), n(css(width="62px"))),
         n(css(width="10px", margin_left="6px", align_self="baseline"))),
       # a percentage height inside a baseline-aligned item acts as auto
       n(css(align_items="baseline"), n({}, n(css(width="5px", height="33%", margin="0px 0px 15px 10px"))),
         n(css(width="5px"))),
       # a scroll container's baseline stays within its box
       n(css(align_items="baseline"), n(css(max_height="6px", overflow="hidden"), n(css(width="5px", min_height="39px"))),
         n(css(width="5px")))))
case("ratio_rows_and_content_sized_columns", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a stretched item measured at the height the row's ratio makes of its width
       n(css(aspect_ratio="0.5", width="20px"), n(css(margin_bottom="48px")), n(css(aspect_ratio="0.5"))),
       # a column sized by its content takes its items' widths without their flexed heights
       n(css(flex_direction="column"), n(css(flex_basis="54px"), n(css(aspect_ratio="2"))))))

case("absolute_boxes_aligned_by_their_own_align_self", (400, 300),
     n(box(100, 100),
       n(css(height="10px", width="20px"),
         # held by both insets that leave no room, an explicit align-self keeps the box in the block
         n(css(position="absolute", top="43px", bottom="25px", width="5px", border_width="0px 0px 2px 0px",
               align_self="start")),
         n(css(position="absolute", top="50%", bottom="6px", width="5px", height="16px", align_self="stretch"))),
       # given sizes keep the content minimum through the ratio, and padding through the ratio widens the inset width
       n(css(position="absolute", left="30px", width="5%", height="19px", aspect_ratio="1"),
         n(css(padding_left="12px"))),
       n(css(position="absolute", left="60px", right="38px", top="40px", aspect_ratio="16 / 9",
             padding_bottom="5px"))))

case("ratio_items_in_content_sized_columns", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a given height carries through the ratio to the width, and keeps the item from shrinking
       n(css(height="29px"), n(css(flex_direction="column"), n(css(height="126px", aspect_ratio="2")))),
       n(css(height="69px", flex_direction="column-reverse"), n(css(height="110px", aspect_ratio="16 / 9")))))

case("grid_baselines_above_the_row_and_of_nested_grids", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a baseline above the row's top lines up with itself: the item is not pushed down
       n(css(display="grid"), n(css(margin="-6px", align_self="baseline"))),
       # a grid item that is a grid gives its first row's baseline, not its bottom
       n(css(display="grid", grid_template_columns="73px max-content", align_items="baseline"),
         n(css(display="grid", grid_template_rows="1fr auto 66px"), n({})), n({}))))
case("grid_ratio_content_height_as_a_column_item", (400, 300),
     # the content height is the grid's own: its percentage rows act as auto
     n(css(flex_direction="column"), n(css(display="grid", aspect_ratio="1", grid_template_rows="30%"),
                                       n(css(height="10px")))))
case("grid_baseline_of_an_item_sized_by_its_row", (400, 300),
     # its percentage height waits for the row; once placed, its content's baseline lines it up
     n(css(display="grid", grid_template_columns="20px 20px", align_items="baseline"),
       n(css(height="10%"), n({})), n(css(height="102px"))))
case("grid_baseline_before_relative_offsets", (400, 300),
     # an item moved by top keeps the grid's baseline where layout put it
     n(css(align_items="baseline"), n(css(display="grid"), n(css(top="10px"))), n({})))
case("grid_ratio_item_percentages_of_the_ratio_height", (400, 300),
     # the item grows to its content, but percentages inside are of the height its ratio makes
     n(css(display="grid", grid_template_columns="30px 10px"),
       n(css(aspect_ratio="3 / 4"), n(css(height="100%", margin="6px"))), n(css(height="60px"))))
case("grid_ratio_items_stretched_past_their_own_minimum", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # an explicit stretch stops at the item's own min-width, not at its padding carried through the ratio
       n(css(display="grid", width="4px"),
         n(css(justify_self="stretch", min_width="50%", aspect_ratio="16 / 9", padding="11px"))),
       # under normal justification the padding carried over still holds
       n(css(display="grid", grid_template_columns="0.5fr"),
         n(css(min_width="20%", aspect_ratio="2", border_width="2px")))))
case("grid_ratio_item_stretched_takes_no_minimum_through_its_ratio", (400, 300),
     # the min-height does not widen the stretched item through its ratio
     n(css(display="grid", grid_template_columns="62px"),
       n(css(justify_self="stretch", min_height="137px", aspect_ratio="16 / 9"))))
case("grid_ratio_item_stretched_takes_no_maximum_through_its_ratio", (400, 300),
     # the max-height does not narrow the explicitly stretched item through its ratio
     n(css(display="grid", grid_template_columns="20px", justify_items="stretch"),
       n(css(max_height="4px", aspect_ratio="1"))))
case("grid_ratio_item_with_percentage_margins_sizes_its_column", (400, 300),
     # while the columns are sized, the row less its margins (percentages as 0) gives the height
     n({}, n(css(display="grid", grid_template_rows="30px"), n(css(aspect_ratio="3 / 4", margin="10% 15px 7px 0px")))))
case("grid_absolute_child_too_tall_for_its_insets", (400, 300),
     # kept within the grid's padding box, not within the area its lines name
     n(css(display="grid", height="100px", width="50px", grid_template_rows="20px 40px 40px"),
       *[n(css(grid_row="2", position="absolute", top="5px", bottom="1px", height="90px", width="5px",
               align_self=a)) for a in ["start", "end"]]))
case("grid_with_a_ratio_shares_row_space_twice", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       n(css(display="grid", width="80px", aspect_ratio="1", align_content="space-around", row_gap="4px"),
         n({}), n({})),
       n(css(display="grid", width="80px", aspect_ratio="1", align_content="space-evenly",
             grid_template_rows="10px auto"), n({}), n({}), n({})),
       # percentage rows or row gaps are shared out once
       n(css(display="grid", width="80px", aspect_ratio="1", align_content="space-around", row_gap="5%"),
         n({}), n({}))))
case("grid_content_size_stretches_auto_tracks_to_its_minimum", (400, 300),
     n(css(flex_direction="column", align_items="flex-start", row_gap="4px"),
       # the min-width stretches the auto columns of the content size, which is the flex base size
       n(css(width="199px"), n(css(display="grid", min_width="77px", flex_grow="0.5",
                                   grid_template_columns="20px auto"), n(css(height="5px")))),
       # the min-height stretches the row, and the ratio item widens its column from it
       n({}, n(css(display="grid", min_height="99px", grid_template_rows="auto 20px"),
               n(css(aspect_ratio="16 / 9")))),
       # a percentage min-height does not: the stretched height it is of is not known while measuring
       n(css(min_height="120px"), n(css(align_items="flex-start"),
                                n(css(display="grid", min_height="50%"), n(css(aspect_ratio="0.5")))))))
case("grid_scroll_container_baseline_within_its_box", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # an item's baseline below the clipped grid's bottom is held at the bottom
       n(css(align_items="baseline"), n(css(width="10px")),
         n(css(display="grid", height="10px", overflow="hidden", padding="3px", border_width="2px"),
           n(css(height="15px", width="5px")))),
       # and so is the baseline a grid item that is a clipped grid gives its row
       n(css(display="grid", align_items="baseline", grid_template_columns="20px 20px"), n(css(width="10px")),
         n(css(display="grid", height="10px", overflow="scroll"), n(css(height="15px", width="5px"))))))
case("grid_baseline_of_an_item_sized_by_its_row_moves_the_others", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # the item of a percentage height has the lower baseline: the row's other item comes down to it
       n(css(display="grid", grid_template_columns="37px 11px"),
         n(css(height="75%", align_self="baseline"), n(css(height="87px"))), n(css(align_self="baseline"))),
       n(css(display="grid", align_items="baseline"),
         n(css(grid_column="3")), n(css(grid_row="1", height="148px", max_height="50%"), n({})))))
case("grid_fractions_below_one_shared_again_at_the_height_they_made", (400, 300),
     n(css(align_items="flex-end", column_gap="4px"),
       # the rows make a height of 9; at that height row 2 keeps its 6 and row 1 takes half of the rest
       n(css(display="grid", grid_template_rows="0.5fr 0.5fr"), n(css(grid_row="2", padding="0px 0px 6px 0px"))),
       n(css(display="grid", grid_template_rows="0.3fr 0.3fr 10px", row_gap="2px"),
         n(css(grid_row="2", height="12px")), n(css(grid_row="1", height="4px")))))
case("grid_baseline_from_the_items_aligned_by_it", (400, 300),
     n(css(align_items="baseline", column_gap="4px"),
       # in the first row, the items aligned by baseline give the grid's, before the first column's item
       n(css(display="grid", height="50px", grid_template_columns="5px 5px 5px"),
         n(css(grid_row="1", grid_column="1", height="30px")),
         n(css(grid_row="1", grid_column="3", height="20px", align_self="baseline")),
         n(css(grid_row="1", grid_column="2", height="10px", align_self="baseline"))),
       # an empty item whose height waits for the row is not aligned by baseline: the other item gives it
       n(css(display="grid", height="135px", grid_auto_flow="column", align_items="baseline"),
         n({}), n(css(grid_column="1", height="75%"))),
       n(css(height="93px"))))
case("grid_absolute_child_on_the_line_of_an_axis_without_tracks", (400, 300),
     n(css(flex_wrap="wrap", row_gap="4px", column_gap="4px"),
       # with no tracks, line 1 lies where the distribution of the content puts it
       *[n(css(display="grid", width="60px", height="40px", align_content=a, justify_content=a),
           n(css(grid_row="1", grid_column="1", position="absolute", width="5px", height="5px")))
         for a in ["space-around", "space-evenly", "center", "end"]]))
case("grid_height_of_the_first_sizing_of_its_rows", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # the ratio item widens its column once the row is known; the rows sized again place the
       # items, but the grid keeps the height its rows first came to
       n(css(display="grid", width="20px"), n(css(aspect_ratio="2")), n(css(grid_column="2"))),
       n(css(display="grid", width="141px"), n(css(grid_column="2", aspect_ratio="0.5")))))
case("grid_item_sized_by_its_row_shifted_by_baseline_while_the_rows_are_sized", (400, 300),
     # the item of a percentage height comes down 33px to the other's baseline, and the row grows by that
     n(css(display="grid", align_items="baseline"),
       n(css(grid_column="3"), n(css(height="33px"))),
       n(css(grid_row="1", height="148px", max_height="50%"), n(css(align_self="baseline")))))
case("grid_ratio_item_not_stretched_across_takes_its_width_from_the_row", (400, 300),
     # the width is the row's height through the ratio, narrower than the content; the height grows
     # to the content unless the item clips
     n(css(display="grid", grid_template_rows="21px", grid_template_columns="200px 200px 200px"),
       *[n(css(aspect_ratio="2", grid_row="1", **extra), n(css(width="60px", height="50px")))
         for extra in [dict(margin="0px auto 0px 0px"), dict(justify_self="center"),
                       dict(justify_self="start", overflow="hidden")]]))
case("grid_item_with_a_ratio_that_is_a_grid_sizes_its_rows_at_the_ratio_height", (400, 300),
     # the inner grid's height comes from its width through its ratio: its row is that height, and the
     # item in it widens its column from there; the outer row is the inner grid's first content height
     n(css(display="grid", width="141px"),
       n(css(display="grid", aspect_ratio="3 / 4"), n(css(grid_column="2", aspect_ratio="0.5")))))
case("grid_max_content_width_leaves_auto_minimums_of_spanned_tracks", (400, 300),
     # measured for its max-content width, the item spanning three auto columns grows their limits,
     # not their base sizes: the grid is the spanning item's 55px, not more
     n(css(align_items="flex-start", column_gap="4px"),
       *[n(css(display="grid"),
           n(css(grid_column="span 3", flex_wrap="wrap"), n(css(width="46px")), n(css(width="9px"))),
           n(css(min_width=mw), n(css(width="23px")))) for mw in ["0px", "3px"]]))
case("grid_baseline_from_the_first_row_that_holds_items", (400, 300),
     n(css(align_items="baseline", column_gap="4px"),
       # empty rows above do not count: the item in row 2 gives the baseline
       n(css(display="grid", height="50px", grid_template_rows="10px"), n(css(grid_row="2", height="20px"))),
       # within that row, the item in the first column, whatever the order of the children
       n(css(display="grid", height="50px"),
         n(css(grid_row="1", grid_column="2", height="20px")), n(css(grid_row="1", grid_column="1", height="30px"))),
       n(css(width="10px"))))


case("ratio_maximums_across_hold_the_content_not_the_flexed_size", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # the content's width is held to what the maximum height makes of it, also in the container's width
       n({}, n(css(max_height="12px", aspect_ratio="3 / 4"), n(css(min_width="56px")))),
       # but growing is not
       n(css(width="60px", align_items="flex-start"), n(css(max_height="12px", aspect_ratio="3 / 4", flex_grow=1))),
       # stretched across a definite height, the content keeps its width
       n(css(width="9px", height="50px"), n(css(max_height="12px", aspect_ratio="3 / 4"), n(css(min_width="56px")))),
       # in a column the content's height is held by what the maximum width makes of it
       n(css(height="100px", width="30px", flex_direction="column"),
         n(css(max_width="12px", aspect_ratio="0.5"), n(css(min_height="56px")))),
       # a minimum wins over the maximum
       n({}, n(css(min_height="37px", max_height="8px", aspect_ratio="0.5")))))
case("ratio_minimums_across_in_the_automatic_minimum", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a minimum height through the ratio is the content's minimum width; a given width caps it
       n(css(width="60px"), n(css(width="11px", min_height="53px", aspect_ratio="1")),
         n(css(height="40px", aspect_ratio="16 / 9"))),
       n(css(width="30px"), n(css(width="88px", min_height="40px", aspect_ratio="2", flex_basis="14px"))),
       # padding and border count as such a minimum
       n(css(width="4px"), n(css(width="107px", aspect_ratio="1", padding="0px 5px 9px 0px"))),
       # in a column, a minimum width gives the minimum height
       n(css(flex_direction="column", flex_wrap="wrap"),
         n(css(height="29px", min_width="32px", aspect_ratio="3 / 4", flex_basis="12px")))))

case("percent_heights_in_ratio_items_of_columns", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # the height a ratio makes of a stretched width is definite
       n(css(width="40px", flex_direction="column-reverse"), n(css(aspect_ratio="1"), n(css(width="5px", height="75%")))),
       # also where the content raises it
       n(css(flex_direction="column"), n(css(aspect_ratio="16 / 9"), n(css(min_height="50%", margin="5px 4px 11px 4px")))),
       n(css(flex_direction="column"), n(css(aspect_ratio="1"), n(css(width="38px", height="100%"))))))
case("absolute_ratio_width_from_insets_keeps_its_content", (400, 300),
     n(box(100, 100),
       # the inset area's height makes a width below the content's: the height follows the content's width
       n(css(position="absolute", top="45px", bottom="45px", aspect_ratio="3 / 4"), n(css(width="19px"))),
       n(css(position="absolute", left="30px", top="50px", bottom="60px", aspect_ratio="3 / 4"), n(css(width="19px"))),
       # a given height stays
       n(css(position="absolute", left="60px", height="10px", aspect_ratio="3 / 4"), n(css(width="19px")))))

case("ratio_widths_of_known_heights_and_of_heights_laid_out", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a given height makes the width through the ratio; a maximum height does not hold the content's width
       n(css(height="102px"), n(css(height="33px", max_height="50%", aspect_ratio="1"), n(css(width="123px")))),
       # a height a column of no height gives its item is no definite height for the item's widths
       n(css(flex_direction="column"), n(css(align_self="start"), n(css(aspect_ratio="0.5")), n(css(height="90px")))),
       # a flex basis is
       n(css(flex_direction="column", align_items="start"), n(css(flex_basis="90px"), n(css(aspect_ratio="0.5"))))))

case("ratio_items_of_columns_keep_their_stretched_content", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # an item of a column is at least as tall as its content, stretched items' content too
       n(css(flex_direction="column"), n(css(aspect_ratio="16 / 9"), n({}, n(css(height="20px", width="2px"))))),
       # elsewhere a stretched item is as tall as the ratio makes the row
       n(css(aspect_ratio="16 / 9"), n({}, n(css(height="20px", width="2px"))))))

case("ratio_maximum_across_caps_the_content_minimum_of_a_given_width", (400, 300),
     n(css(align_items="flex-start"),
       # a given width shrinks to what the maximum height makes of it, not to the content's width
       n(css(flex_direction="column"), n(css(width="50%"),
         n(css(width="84px", max_height="125px", aspect_ratio="0.5"), n(css(width="199px")))))))

case("ratio_scroll_containers_and_percentage_heights_of_nothing", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # a scroll container shrinks below what padding and limits across carry through its ratio
       n(css(width="40px"), n(css(min_height="20px", aspect_ratio="16 / 9", overflow="scroll")), n(box(10, 5))),
       n(css(width="6px"), n(css(aspect_ratio="2", border_width="4px 4px 2px 2px", overflow="hidden"))),
       # a percentage height of nothing gives a column's ratio item no minimum from its content
       n(css(flex_direction="column"), n(css(height="10%", aspect_ratio="1"), n(css(margin="14px 0px 11px 0px")))),
       # a given height shrinks to the content's
       n(css(height="30px", flex_direction="column"),
         n(css(width="50px", height="116px", aspect_ratio="2"), n(css(height="43px"))))))

case("ratio_width_of_a_given_height_in_a_column_of_no_width", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # the width the given height makes is never below the content's
       n(css(flex_direction="column"), n(css(height="122px", aspect_ratio="3 / 4"), n(css(width="98px")))),
       # and it comes from the given height, not the flexed one
       n(css(flex_direction="column"), n(css(height="133px", aspect_ratio="3 / 4", flex_basis="12px")))))

case("ratio_item_content_height_in_a_column", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # an unstretched item keeps its content's height, its width following through the ratio
       n(css(height="42px", flex_direction="column"),
         n(css(aspect_ratio="16 / 9", align_self="flex-start", border_width="2px 0px 4px 4px"), n(css(height="50px")))),
       # and keeps the height the ratio makes of its content's width
       n(css(height="39px", flex_direction="column", align_items="flex-start"),
         n(css(aspect_ratio="1"), n(css(width="60px"))))))

case("percent_heights_in_unstretched_ratio_items_of_columns", (400, 300),
     n(css(align_items="flex-start"),
       # an unstretched item's height is definite too: its width is known when it is laid out
       n(css(flex_direction="column-reverse", align_items="flex-start"),
         n(css(aspect_ratio="16 / 9"), n(css(min_height="50%", margin="5px 4px 11px 4px"))))))

case("root_ratio_width_before_insets", (346, 505),
     n(css(position="absolute", top="-10px", bottom="58px", width="10%", aspect_ratio="3 / 4")))

case("absolute_ratio_box_of_no_room_keeps_its_content_height", (400, 300),
     n({}, n(css(position="absolute", top="37px", bottom="10%", max_width="50%", aspect_ratio="3 / 4"),
             n(css(border_width="2px 2px 0px 2px")))))


def ratio_column_wrap(**extra):
    return n(css(width="100px", aspect_ratio="2", flex_direction="column", flex_wrap="wrap", **extra),
             n(box(20, 30)), n(css(width="20px", flex_grow=1, flex_basis="10px")), n(box(20, 30)), n(box(20, 70)))


case("column_wrap_breaks_at_the_height_of_its_ratio", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # lines break at the height the ratio makes of the width, then the box grows to its longest line
       ratio_column_wrap(justify_content="flex-end"),
       ratio_column_wrap(padding="5px", border_width="2px"),
       # an item of a column is laid out at that height: its lines break there
       n(css(flex_direction="column"), ratio_column_wrap())))


def inset_box(**extra):
    return n(css(position="absolute", left="10px", right="20px", top="5px", bottom="15px", **extra))


case("absolute_boxes_asked_to_stretch_fill_their_inset_area_before_a_ratio", (400, 300),
     n(box(300, 200),
       # the stretched height wins over what the ratio makes of the given width
       inset_box(width="129px", aspect_ratio="1", align_self="stretch"),
       # the stretched height gives the width through the ratio
       inset_box(aspect_ratio="1", align_self="stretch"),
       inset_box(height="50px", aspect_ratio="1", justify_self="stretch")))
# a root is such a box in the window, and keeps within it when it overflows its insets
case("root_stretched_before_its_ratio", (300, 200), inset_box(width="129px", aspect_ratio="1", align_self="stretch"))
case("root_aligned_by_its_own_align_self", (300, 200), inset_box(aspect_ratio="1", align_self="end"))


case("ratio_items_of_a_percentage_basis_in_columns_of_no_height", (400, 300),
     n(css(align_items="flex-start"),
       # the basis stands for the content: the height is what the ratio makes of the width the
       # content gives, not the given height
       n(css(width="38px", flex_direction="column", align_items="flex-end"),
         n(css(height="126px", aspect_ratio="0.5", flex_basis="30%"), n(box(100, 20)))),
       # and a maximum width carried through the ratio holds it
       n(css(flex_direction="column"),
         n(css(max_width="50px", aspect_ratio="2", flex_basis="50%", align_self="center"), n(box(20, 60)))),
       # as does the item's own maximum width, beside its given height
       n(css(flex_direction="column", align_items="center", width="200px"),
         n(css(height="36px", max_width="62px", aspect_ratio="1", flex_basis="30%"), n(box(95, 10))))))


case("absolute_boxes_run_past_the_start_of_reversed_scroll_containers", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # too tall for the inset area and aligned, a box runs past the side the content overflows to:
       # the top of a reversed column or of a row wrapping in reverse, the left of a reversed row
       n(box(40, 40, flex_direction="column-reverse", overflow="scroll"),
         n(css(position="absolute", top="0px", bottom="0px", width="10px", height="56px")),
         n(css(position="absolute", top="0px", bottom="0px", left="20px", width="10px", height="56px",
               align_self="center"))),
       n(box(40, 40, flex_wrap="wrap-reverse", overflow="scroll"),
         n(css(position="absolute", top="0px", bottom="0px", width="10px", height="56px", align_self="flex-start"))),
       n(box(40, 40, flex_direction="row-reverse", overflow="scroll"),
         n(css(position="absolute", left="0px", right="0px", width="56px", height="10px", justify_self="start"))),
       n(box(40, 40, overflow="scroll"),
         n(css(position="absolute", left="0px", right="0px", top="20px", width="56px", height="10px",
               justify_self="center")))))


case("column_items_of_a_ratio_height_are_definite", (400, 300),
     # the column's height is what its ratio makes of its width, though its content makes it taller:
     # its item's height is definite, so percentages inside resolve against it
     n(css(align_items="flex-start"),
       n(css(width="100px", aspect_ratio="10", flex_direction="column"),
         n(css(align_items="flex-start"), n(box(20, 60)), n(css(width="20px", height="50%"))))))


case("ratio_items_grow_from_their_content_not_from_their_own_minimum", (400, 300),
     n(css(align_items="flex-start", column_gap="4px"),
       # in a row the base size is the content's: growing by half the free space stays below the min-width
       n(css(width="200px", height="150px", align_items="flex-start"),
         n(css(min_width="102px", aspect_ratio="1", flex_grow=0.5))),
       # in a column the minimum is part of what the content measures, as is one carried over
       n(css(width="100px", height="200px", flex_direction="column", align_items="flex-start"),
         n(css(min_height="102px", aspect_ratio="1", flex_grow=0.5))),
       n(css(width="100px", height="200px", flex_direction="column", align_items="flex-start"),
         n(css(min_height="50px", min_width="60px", aspect_ratio="1", flex_grow=0.5)))))


case("ratio_items_stretched_in_wrapping_lines_keep_their_ratio_height", (400, 300),
     # a wrapping line's height is its items', though the container's height is given: an item
     # that stretching leaves as it was resolves percentages against its ratio's height, one that
     # stretching made taller against that
     n(css(width="200px", height="100px", flex_wrap="wrap", align_content="flex-start"),
       n(css(width="80px", aspect_ratio="2", align_items="flex-start"), n(box(10, 60)),
         n(css(width="10px", height="50%"))),
       n(css(width="80px", aspect_ratio="2", align_items="flex-start"), n(box(10, 30)),
         n(css(width="10px", height="50%")))))


def row_of_a_ratio_item(**extra):
    return n(css(flex_basis="11px", **extra),
             n(css(width="190px", aspect_ratio="16 / 9", flex_basis="51px"), n(css(height="52px"))))


case("rows_in_columns_take_their_width_before_their_flexed_height", (400, 300),
     # the row's width is found before the column flexes its height, so what the ratio makes of
     # that height widens the item but not the row
     n(css(align_items="flex-start", column_gap="4px"),
       n(css(width="59px", flex_direction="column", align_items="start"), row_of_a_ratio_item(flex_grow=0.5)),
       n(css(width="59px", height="200px", flex_direction="column", align_items="start"),
         row_of_a_ratio_item(flex_grow=0.5))))


case("ratio_content_minimum_held_by_a_maximum_carried_over", (400, 300),
     # an item of a column whose height its maximum holds is no wider than that maximum makes its
     # width, though its content is wider
     n(css(align_items="flex-start", column_gap="4px"),
       n(css(height="18px", flex_direction="column", align_items="flex-start"),
         n(css(max_height="124px", aspect_ratio="3 / 4"), n(box(144, 10)))),
       n(css(height="300px", flex_direction="column", align_items="flex-start"),
         n(css(max_height="124px", flex_basis="50px", aspect_ratio="3 / 4"), n(box(144, 10))))))


case("ratio_content_minimum_of_a_given_height_beats_a_maximum_carried_over", (400, 300),
     # in a column of no width yet, the width a given height makes keeps the content's, above
     # what the maximum height makes of it
     n(css(height="300px", flex_direction="column", align_items="flex-start"),
       n(css(max_height="124px", height="50px", aspect_ratio="3 / 4"), n(box(144, 10)))))


case("absolute_given_width_held_by_both_vertical_insets_keeps_its_content", (400, 300),
     # held by top and bottom, a given width whose height the ratio makes is never below the
     # content's; with one inset it stays as given
     n(box(300, 100),
       n(css(position="absolute", left="0px", top="42px", bottom="0px", width="56px", aspect_ratio="16 / 9"),
         n(box(60, 40))),
       n(css(position="absolute", left="80px", top="42px", bottom="0px", width="56px", aspect_ratio="16 / 9"),
         n(box(20, 40))),
       n(css(position="absolute", left="160px", top="42px", width="56px", aspect_ratio="16 / 9"), n(box(60, 40)))))


BASE_CSS = """
* { box-sizing: border-box; margin: 0; padding: 0; }
body { margin: 0; }
.win { position: relative; overflow: hidden; margin-bottom: 10px; }
.n { display: flex; position: relative; min-width: auto; flex-shrink: 1; border: 0 solid transparent;
     scrollbar-width: none; }
.t { display: block; position: relative; white-space: pre-wrap; font-family: Outfit; font-weight: 400;
     overflow-wrap: normal; word-break: normal; }
.root { position: absolute; }
"""


def node_html(node, path, root=False):
    style = ";".join(f"{k}:{v}" for k, v in node["style"].items())
    cls = "t" if "text" in node else "n"
    if root:
        cls += " root"
    if "text" in node:
        style += f";font-size:{node['font_size']}px;line-height:{node['line_height']}"
        if node.get("text_align"):
            style += f";text-align:{node['text_align']}"
        if node.get("nowrap"):
            style += ";white-space:pre"
        if "display" in node["style"]:
            style += f";display:{node['style']['display']}"
        inner = html.escape(node["text"])
    else:
        inner = "".join(node_html(c, path + [i]) for i, c in enumerate(node["children"]))
    return f'<div class="{cls}" data-id="{"-".join(map(str, path))}" style="{style}">{inner}</div>'


def page(cases):
    parts = []
    for i, c in enumerate(cases):
        w, h = c["window"]
        parts.append(f'<div class="win" id="case{i}" style="width:{w}px;height:{h}px">'
                     f'{node_html(c["tree"], [0], root=True)}</div>')
    script = """
<script>
document.fonts.load('16px Outfit').then(() => document.fonts.ready).then(() => {
  const out = [];
  document.querySelectorAll('.win').forEach(win => {
    const wr = win.getBoundingClientRect();
    const boxes = [];
    win.querySelectorAll('[data-id]').forEach(el => {
      const r = el.getBoundingClientRect();
      const hidden = getComputedStyle(el).display === 'none' || el.closest('[style*="display:none"]');
      boxes.push(hidden ? [0, 0, 0, 0] : [r.left - wr.left, r.top - wr.top, r.width, r.height]);
    });
    out.push(boxes);
  });
  document.getElementById('result').textContent = JSON.stringify(out);
});
</script>"""
    return (f"<!doctype html><html><head><meta charset='utf-8'><style>"
            f"@font-face {{ font-family: Outfit; src: url('{FONT.as_uri()}'); }}{BASE_CSS}</style></head>"
            f"<body>{''.join(parts)}<pre id='result'></pre>{script}</body></html>")


def browser_boxes(cases, scale=1):
    """Lays the cases out in headless chromium at a device scale factor; boxes in CSS pixels."""
    with tempfile.TemporaryDirectory() as tmp:
        page_path = pathlib.Path(tmp) / "fixtures.html"
        page_path.write_text(page(cases), encoding="utf-8")
        cmd = ["chromium", "--headless", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run",
               f"--user-data-dir={tmp}/profile", "--virtual-time-budget=10000", "--window-size=1200,1000",
               f"--force-device-scale-factor={scale}", "--dump-dom", page_path.as_uri()]
        if os.geteuid() == 0:
            cmd.insert(2, "--no-sandbox")
        dom = subprocess.run(cmd, capture_output=True, text=True, timeout=600).stdout
    m = re.search(r"<pre id=\"result\">(.*?)</pre>", dom, re.S)
    if not m or not m.group(1).strip():
        sys.exit("chromium gave no result")
    boxes = json.loads(html.unescape(m.group(1)))
    if len(boxes) != len(cases):
        sys.exit("chromium gave a result for the wrong number of cases")
    return [[[round(v, 3) for v in r] for r in b] for b in boxes]


# ---- random trees
#
# Each tree is a root in a window with up to three levels of children. Border
# widths are even, so that they are whole device pixels at every scale factor
# (a browser rounds borders to device pixels; the engine lays out in logical
# pixels whatever the scale).

class Gen:
    def __init__(self, rng, max_nodes=18, max_depth=3):
        self.r = rng
        self.nodes = 0
        self.max_nodes = max_nodes
        self.max_depth = max_depth

    def chance(self, p):
        return self.r.random() < p

    def pick(self, *options):
        return self.r.choice(options)

    def px(self, lo, hi):
        return f"{self.r.randint(lo, hi)}px"

    def size(self, lo=0, hi=160):
        k = self.r.random()
        if k < 0.5:
            return None
        if k < 0.8:
            return self.px(lo, hi)
        return f"{self.pick(10, 25, 33, 50, 75, 100)}%"

    def edge(self, lo, hi, allow_auto=False, allow_negative=False, allow_percent=True):
        k = self.r.random()
        if allow_auto and k < 0.12:
            return "auto"
        if allow_negative and k < 0.24:
            return self.px(-hi, -1)
        if allow_percent and k < 0.32:
            return f"{self.pick(5, 10)}%"
        if k < 0.6:
            return "0px"
        return self.px(lo, hi)

    def sides(self, f):
        return " ".join(f() for _ in range(4))

    def tracks(self):
        out = []
        for _ in range(self.r.randint(1, 4)):
            out.append(self.pick(self.px(10, 80), f"{self.pick(1, 2, 0.5)}fr", "auto", f"{self.pick(20, 30, 50)}%",
                                 "min-content", "max-content"))
        return " ".join(out)

    def style(self, parent_display, depth):
        s = {}
        r = self.r
        if parent_display == "grid":
            if self.chance(0.3):
                s["grid-column"] = self.pick("span 2", "1", "2", "3", "span 3")
            if self.chance(0.2):
                s["grid-row"] = self.pick("span 2", "1", "2")
            if self.chance(0.2):
                s["justify-self"] = self.pick("start", "end", "center", "stretch")
        if depth > 0 and self.chance(0.05):
            s["display"] = "none"
        elif self.chance(0.2):
            s["display"] = "grid"
        if depth > 0 and self.chance(0.12):
            s["position"] = "absolute"
            for k in ["left", "right", "top", "bottom"]:
                if self.chance(0.45):
                    s[k] = self.pick(self.px(-10, 60), f"{self.pick(0, 10, 25, 50)}%")
        elif depth > 0 and self.chance(0.08):
            for k in ["left", "top"]:
                if self.chance(0.5):
                    s[k] = self.px(-10, 20)
        for k, lo, hi in [("width", 0, 200), ("height", 0, 160)]:
            v = self.size(lo, hi)
            if v:
                s[k] = v
        for k in ["min-width", "min-height", "max-width", "max-height"]:
            if self.chance(0.1):
                s[k] = self.pick(self.px(0, 150), f"{self.pick(20, 50, 100)}%")
        if self.chance(0.12):
            s["aspect-ratio"] = self.pick("1", "2", "0.5", "16 / 9", "3 / 4")
        if depth > 0 and self.chance(0.35):
            s["margin"] = self.sides(lambda: self.edge(1, 15, allow_auto=True, allow_negative=True))
        if self.chance(0.35):
            s["padding"] = self.sides(lambda: self.edge(1, 12))
        if self.chance(0.25):
            s["border-width"] = self.sides(lambda: self.pick("0px", "2px", "4px"))
        if self.chance(0.3):
            s["row-gap"] = self.pick(self.px(1, 12), "5%")
        if self.chance(0.3):
            s["column-gap"] = self.pick(self.px(1, 12), "5%")
        if parent_display == "flex" and depth > 0:
            if self.chance(0.35):
                s["flex-grow"] = self.pick(0, 1, 2, 0.5, 0.3)
            if self.chance(0.3):
                s["flex-shrink"] = self.pick(0, 1, 3, 0.5)
            if self.chance(0.25):
                s["flex-basis"] = self.pick(self.px(0, 150), f"{self.pick(10, 30, 50)}%", "auto")
        if depth > 0 and self.chance(0.25):
            s["align-self"] = self.pick("flex-start", "flex-end", "center", "stretch", "start", "end", "baseline")
        if s.get("display") == "grid":
            if self.chance(0.8):
                s["grid-template-columns"] = self.tracks()
            if self.chance(0.5):
                s["grid-template-rows"] = self.tracks()
            if self.chance(0.3):
                s["grid-auto-rows"] = self.pick(self.px(10, 50), "auto", "1fr", "min-content")
            if self.chance(0.2):
                s["grid-auto-columns"] = self.pick(self.px(10, 50), "auto", "1fr")
            if self.chance(0.2):
                s["grid-auto-flow"] = "column"
            if self.chance(0.3):
                s["justify-items"] = self.pick("start", "end", "center", "stretch")
        else:
            if self.chance(0.4):
                s["flex-direction"] = self.pick("row", "column", "row-reverse", "column-reverse")
            if self.chance(0.3):
                s["flex-wrap"] = self.pick("wrap", "wrap-reverse", "nowrap")
        if self.chance(0.35):
            s["justify-content"] = self.pick("flex-start", "flex-end", "center", "space-between", "space-around",
                                             "space-evenly", "start", "end")
        if self.chance(0.35):
            s["align-items"] = self.pick("flex-start", "flex-end", "center", "stretch", "start", "end", "baseline")
        if self.chance(0.25):
            s["align-content"] = self.pick("flex-start", "flex-end", "center", "space-between", "space-around",
                                           "space-evenly", "stretch", "start", "end")
        if self.chance(0.05):
            s["overflow"] = self.pick("hidden", "scroll")
        return s

    def node(self, parent_display, depth):
        self.nodes += 1
        s = self.style(parent_display, depth)
        display = "grid" if s.get("display") == "grid" else "flex"
        children = []
        if depth < self.max_depth and s.get("display") != "none":
            count = self.r.choice([0, 1, 2, 2, 3, 3, 4, 5]) if depth < 2 else self.r.choice([0, 0, 1, 2])
            for _ in range(count):
                if self.nodes >= self.max_nodes:
                    break
                children.append(self.node(display, depth + 1))
        return n(s, *children)

    def case(self, i):
        self.nodes = 0
        window = (self.r.randint(200, 600), self.r.randint(200, 600))
        return {"name": f"random_{i}", "window": list(window), "tree": self.node("flex", 0)}


def random_cases(seed, count, max_nodes=18, max_depth=3):
    import random
    rng = random.Random(seed)
    g = Gen(rng, max_nodes, max_depth)
    return [g.case(i) for i in range(count)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--random", action="store_true", help="record seeded random trees")
    ap.add_argument("--seed", type=int, default=20)
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--out", type=pathlib.Path)
    ap.add_argument("--max-nodes", type=int, default=18, help="nodes per random tree at most")
    ap.add_argument("--max-depth", type=int, default=3, help="levels below a random tree's root at most")
    args = ap.parse_args()
    if not FONT.exists():
        sys.exit("the Outfit font is missing: run scripts/setup")
    if args.random:
        cases = random_cases(args.seed, args.count, args.max_nodes, args.max_depth)
        by_scale = [browser_boxes(cases, scale) for scale in SCALES]
        out = {"seed": args.seed, "scales": SCALES, "cases": [
            {**c, "boxes": [b[i] for b in by_scale]} for i, c in enumerate(cases)]}
        path = args.out or RANDOM_OUT
        path.write_text(json.dumps(out, separators=(",", ":"), ensure_ascii=False) + "\n", encoding="utf-8")
        print(f"wrote {len(cases)} random trees at scales {SCALES} to {path}")
        return
    boxes = browser_boxes(CASES)
    out = [{**c, "boxes": b} for c, b in zip(CASES, boxes)]
    OUT.write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
    print(f"wrote {len(out)} fixtures to {OUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
