#!/usr/bin/env python3
"""Builds libkel_nwmngr from Android.bp as a platform tree does, and checks it.

The module's own list, flags, generated header and version script come from
Android.bp; around them the flags a platform tree gives every module: clang,
libc++, no exceptions, no RTTI, -Werror=date-time and the rest of its usual
warning set, lld with no undefined symbol allowed.  The platform libraries
of shared_libs are stubs here, so the link still proves that the library
needs nothing but them and the C and C++ runtimes.  Then its dynamic symbol
table goes through the plain build's own test (exactly the ten names of the
interface, the platform's left undefined), and this script adds what only
these flags promise: libc++ and no exception or type information reached.

    scripts/device-build.py                  # x86_64 and aarch64, in build-device/
    scripts/device-build.py aarch64          # one of them

x86_64 links against Debian's libc++-dev.  aarch64 links against Debian's
arm64 libc++, which Debian 12 cannot install beside the amd64 one (both put
their libraries in /usr/lib/llvm-14/lib), so its packages are fetched with
apt-get download and unpacked into the build directory.
"""

import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys

# No __pycache__ beside the scripts: a run leaves the tree as it found it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blueprint  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULE = "libkel_nwmngr"

# What a platform tree adds to every C++ module's flags (its global set,
# less what only its own headers and sanitizers need).
PLATFORM_CFLAGS = [
    "-DANDROID", "-DNDEBUG", "-UDEBUG", "-O2", "-g", "-fPIC",
    "-fno-exceptions", "-fno-rtti", "-fno-strict-aliasing",
    "-ffunction-sections", "-fdata-sections", "-funwind-tables",
    "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Wa,--noexecstack",
    "-fvisibility-inlines-hidden", "-no-canonical-prefixes",
    "-W", "-Wall", "-Winit-self", "-Wpointer-arith", "-Wsign-promo",
    "-Wimplicit-fallthrough", "-Wunreachable-code-loop-increment", "-Wno-multichar",
    "-Werror=date-time", "-Werror=pragma-pack", "-Werror=pragma-pack-suspicious-include",
    "-Werror=string-plus-int", "-Werror=unreachable-code-loop-increment",
    "-Werror=int-conversion", "-Werror=return-type", "-Werror=non-virtual-dtor",
    "-Werror=address", "-Werror=sequence-point", "-Werror=format-security",
    "-Werror=bool-operation", "-Werror=int-in-bool-context", "-Werror=int-to-pointer-cast",
    "-Werror=pointer-to-int-cast", "-Werror=xor-used-as-pow", "-Werror=fortify-source",
    "-Werror=address-of-temporary", "-Werror=null-dereference",
]
PLATFORM_LDFLAGS = [
    "-fuse-ld=lld", "-Wl,--no-undefined", "-Wl,--no-undefined-version",
    "-Wl,-z,noexecstack", "-Wl,-z,relro", "-Wl,-z,now", "-Wl,--build-id=md5",
    "-Wl,--fatal-warnings", "-Wl,--hash-style=gnu", "-Wl,--icf=safe",
]

# What the platform's libraries of shared_libs give the entity, for stubs
# to link against.  The host's log tables and process id are the
# framework's here; the plain build's test says which names must stay
# undefined, so a name missing here fails the link, not the check.
PLATFORM_STUBS = {
    "libtafe": {
        "functions": [
            "tafe_task_init", "tafe_task_subscribe_event", "tafe_task_exit",
            "tafe_event_alloc", "event_set_id", "event_get_id", "event_set_data",
            "event_get_data", "tafe_task_send_event", "tafe_task_send_ext_event",
            "tafe_task_recv_event", "rx_cond_event_id", "tafe_event_free",
            "tafe_atmngr_subscribe_urc",
        ],
        "data": ["android_log_prio", "android_log_tag", "kel_pid"],
    },
    "liblog": {"functions": ["__android_log_print"], "data": []},
    "libcutils": {"functions": ["property_get"], "data": []},
}

ARCHES = {
    "x86_64": {"triple": "x86_64-linux-gnu", "machine": "X86-64", "debian": None},
    "aarch64": {"triple": "aarch64-linux-gnu", "machine": "AArch64", "debian": "arm64"},
}
# Debian's libc++ for a foreign architecture, unpacked rather than installed.
LIBCXX_PACKAGES = ["libc++-14-dev", "libc++1-14", "libc++abi-14-dev", "libc++abi1-14",
                   "libunwind-14", "libunwind-14-dev"]

# Names whose presence among the undefined ones means exceptions or RTTI
# reached the library after all.
FORBIDDEN_UNDEFINED = re.compile(
    r"^(__cxa_throw|__cxa_allocate_exception|__cxa_begin_catch|__cxa_rethrow"
    r"|__gxx_personality_v0|_ZTI.*|_ZTS.*|_ZTV.*type_info.*)$")


class Failure(Exception):
    pass


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        raise Failure(f"{' '.join(cmd)}\n{r.stdout}")
    return r.stdout


def run_genrule(rule, out_dir):
    """Runs a genrule's cmd with its $(location X) and $(out) filled in."""
    os.makedirs(out_dir, exist_ok=True)
    outs = rule.get("out", [])
    if len(outs) != 1:
        raise Failure(f"genrule {rule['name']}: one output expected, has {outs}")
    cmd = rule["cmd"].replace("$(out)", os.path.join(out_dir, outs[0]))
    for tool in rule.get("tool_files", []):
        cmd = cmd.replace(f"$(location {tool})", os.path.join(ROOT, tool))
    if "$(" in cmd:
        raise Failure(f"genrule {rule['name']}: cannot fill in {cmd}")
    run(["sh", "-c", cmd])
    return out_dir


def make_stubs(triple, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for lib, names in PLATFORM_STUBS.items():
        src = os.path.join(out_dir, f"{lib}.c")
        with open(src, "w") as f:
            f.write("/* Generated by scripts/device-build.py: link-time stub. */\n")
            for fn in names["functions"]:
                f.write(f"void {fn}(void) {{}}\n")
            for datum in names["data"]:
                f.write(f"char {datum}[64];\n")
        run(["clang", f"--target={triple}", "-shared", "-fPIC", "-fuse-ld=lld",
             f"-Wl,-soname,{lib}.so", "-nostdlib", "-o", os.path.join(out_dir, f"{lib}.so"), src])


def libcxx_for(arch, out_dir):
    """A -L directory with Debian's libc++ for arch."""
    debian = ARCHES[arch]["debian"]
    if debian is None:
        return None
    root = os.path.join(out_dir, "root")
    lib = os.path.join(root, "usr", "lib", "llvm-14", "lib")
    if os.path.exists(os.path.join(lib, "libc++.so.1")):
        return lib
    debs = os.path.join(out_dir, "debs")
    shutil.rmtree(debs, ignore_errors=True)
    os.makedirs(debs)
    run(["apt-get", "download", "-q"] + [f"{p}:{debian}" for p in LIBCXX_PACKAGES], cwd=debs)
    for deb in glob.glob(os.path.join(debs, "*.deb")):
        run(["dpkg-deb", "-x", deb, root])
    if not os.path.exists(os.path.join(lib, "libc++.so.1")):
        raise Failure(f"Debian's {debian} libc++ packages hold no {lib}/libc++.so.1")
    return lib


def build(arch, bp_modules, build_root):
    target = ARCHES[arch]
    triple = target["triple"]
    out = os.path.join(build_root, arch)
    shutil.rmtree(os.path.join(out, "obj"), ignore_errors=True)
    os.makedirs(os.path.join(out, "obj"))
    module = blueprint.module(bp_modules, MODULE)

    includes = [os.path.join(ROOT, d) for d in module.get("local_include_dirs", [])]
    for name in module.get("generated_headers", []):
        includes.append(run_genrule(blueprint.module(bp_modules, name),
                                    os.path.join(out, "gen", name)))
    cflags = ([f"--target={triple}", "-stdlib=libc++", f"-std={module.get('cpp_std', 'c++17')}"]
              + PLATFORM_CFLAGS + module.get("cflags", []) + module.get("cppflags", [])
              + [f"-I{d}" for d in includes])

    def compile_one(src):
        obj = os.path.join(out, "obj", src.replace("/", "__") + ".o")
        run(["clang++"] + cflags + ["-c", os.path.join(ROOT, src), "-o", obj])
        return obj

    # As many compiles as the cores this process may run on (taskset, a
    # container's cpuset), not as the machine has.
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        objects = list(pool.map(compile_one, module["srcs"]))

    make_stubs(triple, os.path.join(out, "stubs"))
    libcxx = libcxx_for(arch, os.path.join(build_root, f"libc++-{arch}"))
    library = os.path.join(out, f"{MODULE}.so")
    ldflags = ([f"--target={triple}", "-stdlib=libc++", "-shared"] + PLATFORM_LDFLAGS
               + module.get("ldflags", [])
               + [f"-Wl,--version-script={os.path.join(ROOT, module['version_script'])}",
                  f"-Wl,-soname,{MODULE}.so", f"-L{os.path.join(out, 'stubs')}"]
               + ([f"-L{libcxx}"] if libcxx else []))
    libs = [f"-l{lib[3:]}" for lib in module.get("shared_libs", [])]
    run(["clang++"] + ldflags + ["-o", library] + objects + libs)
    return library


def readelf(library):
    header = run(["readelf", "-h", library])
    dynamic = run(["readelf", "-d", "-W", library])
    symbols = run(["readelf", "--dyn-syms", "-W", library])
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    undefined = set()
    for line in symbols.splitlines():
        f = line.split()
        if len(f) >= 8 and f[6] == "UND":
            undefined.add(f[7].split("@")[0])
    return header, needed, undefined


def check(arch, library, module, symbol_test):
    header, needed, undefined = readelf(library)
    problems = []
    if not re.search(rf"Machine:\s+.*\b{ARCHES[arch]['machine']}$", header, re.M):
        problems.append(f"not an {arch} object")
    for lib in module.get("shared_libs", []):
        if f"{lib}.so" not in needed:
            problems.append(f"does not need {lib}.so")
    if "libc++.so.1" not in needed or any(n.startswith("libstdc++") for n in needed):
        problems.append(f"not linked with libc++ alone: {needed}")
    forbidden = sorted(n for n in undefined if FORBIDDEN_UNDEFINED.match(n))
    if forbidden:
        problems.append(f"exceptions or RTTI reach it: {forbidden}")

    # The plain build's own test of the table, on this library; loading it
    # is left to the builds that run on this machine.
    env = dict(os.environ, NWMNGR_LIBRARY_UNDER_TEST=library)
    r = subprocess.run([symbol_test, "--gtest_filter=ExportedSymbols.*-*LoadsInto*"],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        problems.append("the dynamic symbol table fails the plain build's test:\n" + r.stdout)
    elif "[  PASSED  ] 3 tests." not in r.stdout:
        problems.append("the plain build's symbol test did not run its three ELF tests:\n"
                        + r.stdout)
    if problems:
        raise Failure(f"{library}:\n  " + "\n  ".join(problems))
    return needed, undefined


def symbol_test_program():
    """The plain build's exported-symbols test, built if need be."""
    subprocess.run([os.path.join(ROOT, "scripts", "plain-build.sh"), "exported_symbols_test"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "tests", "entity", "exported_symbols_test")


def main():
    arches = sys.argv[1:] or list(ARCHES)
    for a in arches:
        if a not in ARCHES:
            sys.exit(f"unknown architecture {a!r} (one of {', '.join(ARCHES)})")
    bp_modules = blueprint.parse(os.path.join(ROOT, "Android.bp"))
    module = blueprint.module(bp_modules, MODULE)
    build_root = os.path.join(ROOT, "build-device")
    symbol_test = symbol_test_program()
    for arch in arches:
        library = build(arch, bp_modules, build_root)
        needed, undefined = check(arch, library, module, symbol_test)
        platform = {n for v in PLATFORM_STUBS.values() for n in v["functions"] + v["data"]}
        print(f"=== device flags, {arch}: {len(module['srcs'])} sources built and linked; "
              f"exports the ten names, {len(undefined & platform)} platform names left undefined; "
              f"needs {', '.join(needed)}")


if __name__ == "__main__":
    try:
        main()
    except (Failure, blueprint.BlueprintError, subprocess.CalledProcessError) as e:
        sys.exit(f"device-build: {e}")
