#!/usr/bin/env python3
"""Writes the tiny detector models the detection tests and benchmark run.

Every model has the detector's real shapes: one input "images" of
1 x 3 x S x S floats and a first output of 1 x (4 + K) x N candidates.
"""

import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
CLASSES = 5


def _save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="purlo-tests")
    model.ir_version = 7
    onnx.checker.check_model(model)
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def _input(dims):
    return helper.make_tensor_value_info("images", TensorProto.FLOAT, dims)


def _zero_of_input(nodes):
    """0 x the mean of the input, so the output depends on the input."""
    nodes.append(helper.make_node("ReduceMean", ["images"], ["mean"], keepdims=0))
    nodes.append(helper.make_node("Mul", ["mean", "zero"], ["nothing"]))
    return numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")


def constant_model(path, size, table, dims=None, out_dims=None):
    """A fixed candidate table (attributes x candidates) plus 0 x the input."""
    table = np.asarray(table, dtype=np.float32)
    nodes = []
    zero = _zero_of_input(nodes)
    const = numpy_helper.from_array(table, "table")
    nodes.append(helper.make_node("Add", ["table", "nothing"], ["output0"]))
    graph = helper.make_graph(
        nodes, "constant_candidates", [_input(dims or [1, 3, size, size])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, out_dims or list(table.shape))],
        [zero, const])
    _save(graph, path)


def brightness_model(path, size):
    """One candidate at the input's centre, "nipple" scored by brightness:
    relu(2 x (mean - 0.5)), so a white frame scores about 0.5 and a black one 0."""
    c = size / 2.0
    boxes = numpy_helper.from_array(
        np.array([[[c], [c], [size / 10.0], [size / 20.0]]], dtype=np.float32), "boxes")
    half = numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half")
    two = numpy_helper.from_array(np.array(2.0, dtype=np.float32), "two")
    zeros = numpy_helper.from_array(np.zeros((1, 1, 1), dtype=np.float32), "zeros")
    shape = numpy_helper.from_array(np.array([1, 1, 1], dtype=np.int64), "shape111")
    nodes = [
        helper.make_node("ReduceMean", ["images"], ["mean"], keepdims=0),
        helper.make_node("Sub", ["mean", "half"], ["centred"]),
        helper.make_node("Mul", ["centred", "two"], ["scaled"]),
        helper.make_node("Relu", ["scaled"], ["score0"]),
        helper.make_node("Reshape", ["score0", "shape111"], ["score"]),
        helper.make_node("Concat", ["boxes", "zeros", "zeros", "score", "zeros", "zeros"],
                         ["output0"], axis=1),
    ]
    graph = helper.make_graph(
        nodes, "brightness", [_input([1, 3, size, size])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 4 + CLASSES, 1])],
        [boxes, half, two, zeros, shape])
    _save(graph, path)


def failing_model(path):
    """Loads, but every run fails: the input cannot be reshaped to 7 rows."""
    shape = numpy_helper.from_array(np.array([7, -1], dtype=np.int64), "bad_shape")
    nodes = [helper.make_node("Reshape", ["images", "bad_shape"], ["output0"])]
    graph = helper.make_graph(
        nodes, "fails_on_run", [_input(["batch", 3, "height", "width"])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, ["rows", "cols"])],
        [shape])
    _save(graph, path)


def bench_model(path, size=640, seed=7):
    """A small convolutional detector: 1 x 3 x 640 x 640 in, 1 x 9 x 8400 out
    (heads at 1/8, 1/16 and 1/32 scale), with a low score bias like a real one."""
    rng = np.random.default_rng(seed)
    inits, nodes = [], []

    def conv(name, x, cin, cout, stride, act=True):
        w = (rng.standard_normal((cout, cin, 3, 3)) * (1.0 / np.sqrt(cin * 9))).astype(np.float32)
        b = np.zeros((cout,), dtype=np.float32)
        inits.append(numpy_helper.from_array(w, name + "_w"))
        inits.append(numpy_helper.from_array(b, name + "_b"))
        y = name + "_y"
        nodes.append(helper.make_node("Conv", [x, name + "_w", name + "_b"], [y],
                                      kernel_shape=[3, 3], strides=[stride, stride],
                                      pads=[1, 1, 1, 1]))
        if not act:
            return y
        nodes.append(helper.make_node("Relu", [y], [name + "_r"]))
        return name + "_r"

    def head(name, x, cin, cells):
        w = (rng.standard_normal((4 + CLASSES, cin, 1, 1)) * 0.01).astype(np.float32)
        b = np.array([size / 2, size / 2, 40.0, 40.0] + [-6.0] * CLASSES, dtype=np.float32)
        inits.append(numpy_helper.from_array(w, name + "_w"))
        inits.append(numpy_helper.from_array(b, name + "_b"))
        nodes.append(helper.make_node("Conv", [x, name + "_w", name + "_b"], [name + "_y"],
                                      kernel_shape=[1, 1]))
        inits.append(numpy_helper.from_array(np.array([1, 4 + CLASSES, cells], dtype=np.int64),
                                             name + "_shape"))
        nodes.append(helper.make_node("Reshape", [name + "_y", name + "_shape"], [name + "_o"]))
        return name + "_o"

    x = conv("c1", "images", 3, 16, 2)      # 320
    x = conv("c2", x, 16, 32, 2)            # 160
    x = conv("c3", x, 32, 48, 2)            # 80
    p3 = conv("c3b", x, 48, 48, 1)
    x = conv("c4", p3, 48, 64, 2)           # 40
    p4 = conv("c4b", x, 64, 64, 1)
    x = conv("c5", p4, 64, 96, 2)           # 20
    p5 = conv("c5b", x, 96, 96, 1)
    s = size // 8
    outs = [head("h3", p3, 48, s * s), head("h4", p4, 64, (s // 2) ** 2),
            head("h5", p5, 96, (s // 4) ** 2)]
    nodes.append(helper.make_node("Concat", outs, ["raw"], axis=2))
    # Boxes pass through; class scores become probabilities.
    starts = numpy_helper.from_array(np.array([4], dtype=np.int64), "cls_start")
    ends = numpy_helper.from_array(np.array([4 + CLASSES], dtype=np.int64), "cls_end")
    bstart = numpy_helper.from_array(np.array([0], dtype=np.int64), "box_start")
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axis1")
    inits += [starts, ends, bstart, axes]
    nodes.append(helper.make_node("Slice", ["raw", "box_start", "cls_start", "axis1"], ["box"]))
    nodes.append(helper.make_node("Slice", ["raw", "cls_start", "cls_end", "axis1"], ["cls"]))
    nodes.append(helper.make_node("Sigmoid", ["cls"], ["prob"]))
    nodes.append(helper.make_node("Concat", ["box", "prob"], ["output0"], axis=1))
    cells = s * s + (s // 2) ** 2 + (s // 4) ** 2
    graph = helper.make_graph(
        nodes, "bench_detector", [_input([1, 3, size, size])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 4 + CLASSES, cells])],
        inits)
    _save(graph, path)


def one_candidate(cx, cy, w, h, scores):
    return [[v] for v in [cx, cy, w, h] + list(scores)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out_dir")
    args = parser.parse_args()
    out = args.out_dir
    os.makedirs(out, exist_ok=True)
    j = lambda name: os.path.join(out, name)

    nipple_half = one_candidate(320, 320, 64, 32, [0, 0, 0.5, 0, 0])
    constant_model(j("constant_640.onnx"), 640, [nipple_half])
    constant_model(j("constant_320.onnx"), 320, [one_candidate(160, 160, 32, 16, [0, 0, 0.5, 0, 0])])
    constant_model(j("constant_16.onnx"), 16, [one_candidate(8, 8, 4, 4, [0, 0, 0.5, 0, 0])])
    constant_model(j("constant_symbolic.onnx"), 640, [nipple_half],
                   dims=["batch", 3, "height", "width"])
    # A first output without the batch dimension, and one with only box attributes.
    constant_model(j("two_dims.onnx"), 640, nipple_half)
    constant_model(j("four_attrs.onnx"), 640, [[[320], [320], [64], [32]]])
    # Two labels on the same spot: suppression keeps only the better one.
    constant_model(j("two_labels.onnx"), 640,
                   [[[320, 324], [320, 322], [64, 60], [32, 30], [0, 0], [0, 0], [0.6, 0],
                     [0, 0.5], [0, 0]]])
    # Nothing reaches its threshold.
    constant_model(j("no_hits.onnx"), 640, [one_candidate(320, 320, 64, 32, [0, 0, 0.01, 0, 0])])
    brightness_model(j("brightness_640.onnx"), 640)
    failing_model(j("fails_on_run.onnx"))
    bench_model(j("bench_640.onnx"))
    with open(j("corrupt.onnx"), "wb") as f:
        f.write(b"this is not an onnx model\x00\x01\x02" * 8)


if __name__ == "__main__":
    main()
