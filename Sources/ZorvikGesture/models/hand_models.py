# SPDX-License-Identifier: Apache-2.0

"""Builds the hand-pose models: fetches the published hand-tracking package from npm once (pinned version and
sha256, cached by hash, no install scripts run), takes the palm detector and the hand-landmark model out of it,
converts both to ONNX and writes, beside each, a check file: a random input and the outputs that an
independent numpy interpreter of the original graph gives for it. What it made is kept in the cache by the
package's hash and these scripts' contents, so that a fresh build tree copies it instead of converting again.

Without the network, npm or the Python packages it prints why and exits successfully without the models: the
application then reports that hand-pose detection is not available.

    hand_models.py --out DIR [--cache DIR]
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HELPERS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "cmake"))
sys.path.insert(0, HELPERS)
from npm_models import Unavailable, build_from_package, main, package_files, write_checked_model  # noqa: E402

PACKAGE = "@mediapipe/hands"
VERSION = "0.4.1675469240"
SHA256 = "bdd5be939c60cbd72a49f4b6141407683cf2a67263598e1a44757d70b3dfcb8a"
PALM_MODEL = "palm_detection_full.tflite"  # inside the package's packed assets
LANDMARK_MODEL = "hand_landmark_lite.tflite"  # a file of the package
# Output name -> the model it is converted from.
MODELS = {"palm_detection": PALM_MODEL, "hand_landmark": LANDMARK_MODEL}
STAMP = "hand-models.stamp"
SCRIPTS = [os.path.join(HERE, name) for name in ("hand_models.py", "tflite.py", "tflite_reference.py",
                                                  "tflite_to_onnx.py")] + [os.path.join(HELPERS, "npm_models.py")]


def package_models(tarball):
    """The two .tflite models' bytes, read from the tarball without extracting anything to disk."""
    loader_name = "hands_solution_packed_assets_loader.js"
    packed_name = "hands_solution_packed_assets.data"
    files = package_files(tarball, [loader_name, packed_name, LANDMARK_MODEL])
    loader = files[loader_name].decode("utf-8", "replace")
    packed = files[packed_name]
    match = re.search(r'"files"\s*:\s*(\[.*?\])', loader, re.S)
    if not match:
        raise Unavailable("the packed assets loader lists no files")
    for entry in json.loads(match.group(1)):
        if entry["filename"].endswith("/" + PALM_MODEL):
            start, end = int(entry["start"]), int(entry["end"])
            if not 0 <= start < end <= len(packed):
                raise Unavailable("the palm model's byte range lies outside the packed assets")
            return {PALM_MODEL: packed[start:end], LANDMARK_MODEL: files[LANDMARK_MODEL]}
    raise Unavailable("the packed assets hold no %s" % PALM_MODEL)


def convert(models, out):
    import numpy as np

    import tflite
    import tflite_reference
    import tflite_to_onnx

    for name, source in MODELS.items():
        graph = tflite.read(models[source])
        onnx_model = tflite_to_onnx.convert(graph, name)
        # The check input is random but fixed, so that the file is the same on every build.
        shape = graph.tensors[graph.inputs[0]].shape
        image = np.random.default_rng(24).uniform(0, 1, shape).astype(np.float32)
        outputs = tflite_reference.run(graph, [image])
        write_checked_model(out, name, onnx_model, [image.transpose(0, 3, 1, 2)] + outputs)


def build(out, cache):
    sys.path.insert(0, HERE)
    build_from_package(out, cache, "hand-models", PACKAGE, VERSION, SHA256, SCRIPTS, STAMP,
                       lambda tarball, folder: convert(package_models(tarball), folder))


if __name__ == "__main__":
    main(build, STAMP, "hand-pose models", "hand gestures stay unavailable")
