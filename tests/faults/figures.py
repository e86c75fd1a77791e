"""The figures a reliability test prints. A passing test's output is shown to no one by ctest,
so each line also goes to $PINDREL_FIGURES_DIR/<file>.txt when that is set (CMake sets it to
the build folder's figures/; .ci/run prints them at the end)."""
import os


def report(file, line):
    print(line, flush=True)
    folder = os.environ.get("PINDREL_FIGURES_DIR")
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, file + ".txt"), "a", encoding="utf-8") as f:
            f.write(line + "\n")
