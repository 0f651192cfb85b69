#!/usr/bin/env python3
"""Keeps Android.bp true to the CMake build of libkel_nwmngr.

Configures the library as the device's build selects its sources (ANDROID
on: the supplicant's fixed socket paths) and asks CMake through its file API
which sources the object libraries behind kel_nwmngr compile, with which C++
standard, and which version script the link uses; Android.bp's
libkel_nwmngr must list the same.  The file API does not depend on the
generator, so neither does the check.

    scripts/check-android-bp.py [BUILD_DIR]     # default: build-androidbp
"""

import glob
import json
import os
import subprocess
import sys

# No __pycache__ beside the scripts: a run leaves the tree as it found it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blueprint  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY_TARGET = "kel_nwmngr"
LIBRARY_MODULE = "libkel_nwmngr"
QUERY_CLIENT = "client-nwmngr-android-bp"


def configure(build):
    query = os.path.join(build, ".cmake", "api", "v1", "query", QUERY_CLIENT)
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    subprocess.run(
        ["cmake", "-S", ROOT, "-B", build, "-DANDROID=ON",
         "-DNWMNGR_BUILD_TESTS=OFF", "-DNWMNGR_BUILD_TOOLS=OFF",
         "-DNWMNGR_BUILD_BENCHMARKS=OFF", "-DNWMNGR_BUILD_FUZZERS=OFF"],
        check=True, stdout=subprocess.DEVNULL)


def read_reply(build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not indexes:
        sys.exit(f"{build}: CMake wrote no file API reply")
    with open(indexes[-1]) as f:
        index = json.load(f)
    answer = index["reply"][QUERY_CLIENT]["codemodel-v2"]
    if "error" in answer:
        sys.exit(f"{build}: codemodel: {answer['error']}")

    def load(name):
        with open(os.path.join(reply, name)) as f:
            return json.load(f)

    return load, load(answer["jsonFile"])


def cmake_library(build):
    """(sources, C++ standard, version script) of kel_nwmngr, from its
    object libraries; paths relative to the top of the tree."""
    load, codemodel = read_reply(build)
    config = codemodel["configurations"][0]
    by_id = {t["id"]: t for t in config["targets"]}
    top = next((t for t in config["targets"] if t["name"] == LIBRARY_TARGET), None)
    if top is None:
        sys.exit(f"the CMake build has no target {LIBRARY_TARGET}")
    library = load(top["jsonFile"])

    sources, standards = [], set()
    for dep in library.get("dependencies", []):
        target = load(by_id[dep["id"]]["jsonFile"])
        if target["type"] != "OBJECT_LIBRARY":
            continue
        groups = target.get("compileGroups", [])
        for src in target["sources"]:
            if "compileGroupIndex" in src and not src.get("isGenerated"):
                sources.append(src["path"])
                group = groups[src["compileGroupIndex"]]
                if group["language"] == "CXX" and "languageStandard" in group:
                    standards.add(group["languageStandard"]["standard"])

    scripts = []
    for fragment in library.get("link", {}).get("commandFragments", []):
        for word in fragment["fragment"].split():
            if word.startswith("-Wl,--version-script="):
                scripts.append(os.path.relpath(word.split("=", 1)[1], ROOT))
    return sorted(sources), standards, scripts


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-androidbp")
    configure(build)
    sources, standards, scripts = cmake_library(build)
    bp = blueprint.module(blueprint.parse(os.path.join(ROOT, "Android.bp")), LIBRARY_MODULE)

    problems = []
    bp_sources = sorted(bp.get("srcs", []))
    if not sources:
        problems.append(f"CMake's {LIBRARY_TARGET} compiles no sources: the check reads nothing")
    if sources != bp_sources:
        lines = [f"  - {s} (CMake only)" for s in sorted(set(sources) - set(bp_sources))]
        lines += [f"  + {s} (Android.bp only)" for s in sorted(set(bp_sources) - set(sources))]
        if len(sources) != len(set(sources)) or len(bp_sources) != len(set(bp_sources)):
            lines.append("  a source is listed twice")
        problems.append("srcs differ from the CMake library's sources:\n" + "\n".join(lines))
    bp_std = bp.get("cpp_std", "")
    if standards and {f"c++{s}" for s in standards} != {bp_std}:
        problems.append(f"cpp_std is {bp_std!r}, CMake compiles with C++ {sorted(standards)}")
    if scripts != [bp.get("version_script")]:
        problems.append(f"version_script is {bp.get('version_script')!r}, "
                        f"CMake links with {scripts}")

    if problems:
        for p in problems:
            print(f"Android.bp: {p}", file=sys.stderr)
        return 1
    print(f"Android.bp: {len(sources)} sources, {bp_std} and {bp['version_script']}"
          f" as in the CMake build")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (blueprint.BlueprintError, subprocess.CalledProcessError) as e:
        sys.exit(f"check-android-bp: {e}")
