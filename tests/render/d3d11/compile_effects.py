"""Compiles the shader entry points of every effect file through glslc's HLSL front end, under
each feature-level macro the Direct3D 11 renderer defines (DX11, DX10, DX10LEVEL9).

The stand-in's effect reader checks declarations, techniques and passes; it does not type-check
the function bodies. This catches what it cannot: undeclared names, wrong types, missing
semantics, stages whose inputs their predecessor does not write. The effect-only parts that the
HLSL front end does not take are stripped first: technique blocks, sampler state blocks and the
initialisers of global variables. The stages and entry points come from the techniques'
CompileShader calls.

Usage: compile_effects.py <glslc> <shader folder>
"""
import pathlib
import re
import subprocess
import sys
import tempfile

MACROS = ("DX11", "DX10", "DX10LEVEL9")
STAGES = {"SetVertexShader": "vert", "SetGeometryShader": "geom", "SetPixelShader": "frag"}
ENTRY = re.compile(r"(SetVertexShader|SetGeometryShader|SetPixelShader)\s*\(\s*CompileShader\s*\(\s*\w+\s*,\s*"
                   r"(\w+)\s*\(\s*\)")
TECHNIQUE = re.compile(r"\btechnique1[01]\s+\w+\s*\{")
SAMPLER = re.compile(r"\bSamplerState\s+(\w+)\s*\{[^}]*\}\s*;")
GLOBAL_INITIALISER = re.compile(r"^((?:bool|int|uint|float\w*)\s+\w+)\s*=[^;]*;", re.M)


def strip_blocks(text, opening):
    """The text without each block that `opening` starts, up to its balanced closing brace."""
    while True:
        match = opening.search(text)
        if not match:
            return text
        depth, end = 0, match.end() - 1
        for end in range(match.end() - 1, len(text)):
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            if depth == 0:
                break
        text = text[:match.start()] + text[end + 1:]


def main():
    glslc, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    effects = sorted(folder.glob("*.fx"))
    if not effects:
        print("no effect files in", folder)
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for effect in effects:
            for macro in MACROS:
                # The techniques name the entry points each feature level compiles.
                expanded = subprocess.run([glslc, "-E", "-x", "hlsl", f"-D{macro}=1", "-fshader-stage=vert",
                                           str(effect)], capture_output=True, text=True)
                entries = sorted(set(ENTRY.findall(expanded.stdout)))
                if expanded.returncode != 0 or not entries:
                    failures += 1
                    print(f"{effect.name} with {macro}: no CompileShader entry points\n{expanded.stderr}")
                    continue
                source = strip_blocks(expanded.stdout, TECHNIQUE)
                source = SAMPLER.sub(r"SamplerState \1;", source)
                source = GLOBAL_INITIALISER.sub(r"\1;", source)
                path = pathlib.Path(scratch) / f"{effect.stem}-{macro}.hlsl"
                path.write_text(source)
                for setter, entry in entries:
                    result = subprocess.run([glslc, "-x", "hlsl", f"-fshader-stage={STAGES[setter]}",
                                             f"-fentry-point={entry}", str(path), "-o", "/dev/null"],
                                            capture_output=True, text=True)
                    if result.returncode != 0:
                        failures += 1
                        print(f"{effect.name} {entry} with {macro}:\n{result.stderr}")
    print(f"{len(effects)} effects, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
