# SPDX-License-Identifier: Apache-2.0
"""A plain numpy interpreter of an ONNX graph, node by node, in double precision.

It reads the published graphs as they are, so that the rewritten models that OpenCV runs can be checked against
it: a mistake in the rewrite, or an operator that OpenCV reads differently, shows up as a difference. It knows the
operators of the wake phrase's two models and refuses any other.
"""

import numpy as np
from onnx import helper, numpy_helper


class UnsupportedGraph(Exception):
    pass


def _attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def _windows(x, kernel, strides, pads, fill):
    """Views [N, C, *out, *kernel] of the input's windows over its spatial axes, after padding."""
    spatial = x.ndim - 2
    if len(pads) != 2 * spatial:
        raise UnsupportedGraph("pads %s do not fit a %d-d input" % (pads, x.ndim))
    widths = [(0, 0), (0, 0)] + [(pads[i], pads[i + spatial]) for i in range(spatial)]
    x = np.pad(x, widths, constant_values=fill)
    axes = tuple(range(2, 2 + spatial))
    windows = np.lib.stride_tricks.sliding_window_view(x, tuple(kernel), axis=axes)
    return windows[(slice(None), slice(None)) + tuple(slice(None, None, s) for s in strides)]


def _conv(x, w, b, a):
    spatial = x.ndim - 2
    if a.get("group", 1) != 1:
        raise UnsupportedGraph("grouped convolutions are not supported")
    if any(d != 1 for d in a.get("dilations", [1] * spatial)):
        raise UnsupportedGraph("dilated convolutions are not supported")
    if a.get("auto_pad", b"NOTSET") not in (b"NOTSET", "NOTSET"):
        raise UnsupportedGraph("automatic padding is not supported")
    kernel = list(w.shape[2:])
    if list(a.get("kernel_shape", kernel)) != kernel:
        raise UnsupportedGraph("the kernel's shape differs from its weights'")
    windows = _windows(x, kernel, a.get("strides", [1] * spatial), a.get("pads", [0] * 2 * spatial), 0)
    # windows [N, C, *out, *k] · weights [M, C, *k] -> [N, *out, M]
    window_axes = [1] + list(range(2 + spatial, 2 + 2 * spatial))
    y = np.tensordot(windows, w, axes=(window_axes, [1] + list(range(2, 2 + spatial))))
    y = np.moveaxis(y, -1, 1)
    if b is not None:
        y = y + b.reshape((1, -1) + (1,) * spatial)
    return y


def _max_pool(x, a):
    spatial = x.ndim - 2
    if a.get("ceil_mode", 0) or any(d != 1 for d in a.get("dilations", [1] * spatial)):
        raise UnsupportedGraph("only plain max pooling is supported")
    if a.get("auto_pad", b"NOTSET") not in (b"NOTSET", "NOTSET"):
        raise UnsupportedGraph("automatic padding is not supported")
    kernel = list(a["kernel_shape"])
    windows = _windows(x, kernel, a.get("strides", [1] * spatial), a.get("pads", [0] * 2 * spatial), -np.inf)
    return windows.max(axis=tuple(range(2 + spatial, 2 + 2 * spatial)))


def _reshape(x, shape):
    shape = [int(s) for s in shape]
    shape = [x.shape[i] if s == 0 else s for i, s in enumerate(shape)]
    return x.reshape(shape)


def _float(value):
    return value.astype(np.float64) if value.dtype.kind == "f" else value


def run(model, inputs):
    """The graph's outputs, in order, for a dict of input name -> array."""
    graph = model.graph
    values = {init.name: _float(numpy_helper.to_array(init)) for init in graph.initializer}
    for name, value in inputs.items():
        values[name] = np.asarray(value, np.float64)
    for node in graph.node:
        x = [values[name] if name else None for name in node.input]
        a = _attributes(node)
        op = node.op_type
        if op == "Constant":
            y = _float(numpy_helper.to_array(a["value"]))
        elif op == "Unsqueeze":
            axes = [int(v) for v in np.ravel(x[1])] if len(x) > 1 else list(a["axes"])
            y = x[0]
            for axis in sorted(v % (y.ndim + len(axes)) for v in axes):
                y = np.expand_dims(y, axis)
        elif op == "Reshape":
            y = _reshape(x[0], np.ravel(x[1]))
        elif op == "Transpose":
            y = np.transpose(x[0], a.get("perm"))
        elif op == "Conv":
            y = _conv(x[0], x[1], x[2] if len(x) > 2 else None, a)
        elif op == "MaxPool":
            y = _max_pool(x[0], a)
        elif op == "MatMul":
            y = np.matmul(x[0], x[1])
        elif op == "Add":
            y = x[0] + x[1]
        elif op == "Sub":
            y = x[0] - x[1]
        elif op == "Mul":
            y = x[0] * x[1]
        elif op == "Div":
            y = x[0] / x[1]
        elif op == "Pow":
            y = np.power(x[0], x[1])
        elif op == "Log":
            with np.errstate(divide="ignore"):
                y = np.log(x[0])
        elif op == "Max":
            y = x[0]
            for other in x[1:]:
                y = np.maximum(y, other)
        elif op == "LeakyRelu":
            y = np.where(x[0] >= 0, x[0], x[0] * a.get("alpha", 0.01))
        elif op == "Clip":
            low = x[1] if len(x) > 1 and x[1] is not None else a.get("min", -np.inf)
            high = x[2] if len(x) > 2 and x[2] is not None else a.get("max", np.inf)
            y = np.minimum(np.maximum(x[0], low), high)
        elif op == "ReduceMax":
            axes = a.get("axes")
            y = np.max(x[0], axis=None if axes is None else tuple(axes), keepdims=bool(a.get("keepdims", 1)))
        elif op == "Cast":
            if a["to"] not in (1, 11):  # float, double
                raise UnsupportedGraph("only casts to floating point are supported")
            y = np.asarray(x[0], np.float64)
        else:
            raise UnsupportedGraph("operator %s is not supported" % op)
        values[node.output[0]] = np.asarray(y)
    return [values[output.name] for output in graph.output]
