"""Builds and installs the Python module thermal with CMake (scikit-build).

    python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation .

Only the module and the libraries it links are built (the CMake target
install-python), with the same compiler flags as the thermal program.
"""
import os
import re

from skbuild import setup


def version():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "thermal", "core", "Version.h"), encoding="utf-8") as f:
        return re.search(r'THERMAL_VERSION "([^"]+)"', f.read()).group(1)


# cmake --build uses every core unless told otherwise
os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))

setup(
    name="thermal",
    version=version(),
    description="Steady and transient heat conduction on Gmsh meshes by the finite element method",
    packages=["thermal"],
    package_dir={"": "python"},
    cmake_args=["-DTHERMAL_BUILD_TESTS=OFF", "-DTHERMAL_PYTHON_MODULE=ON"],
    cmake_install_target="install-python",
    python_requires=">=3.9",
    install_requires=["numpy"],
)
