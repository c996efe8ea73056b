# SPDX-License-Identifier: Apache-2.0

"""A plain numpy interpreter of a TensorFlow Lite graph, in the model's own NHWC layout.

It shares nothing with the ONNX converter but the file reader, so that the converted model can be checked
against it: a layout or padding mistake in either shows up as a difference.
"""

import numpy as np

import tflite as tfl


def _same_padding(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def _windows(x, kernel_h, kernel_w, stride_h, stride_w, padding, fill):
    """[N, OH, OW, C, KH, KW] views of the input's windows, after the model's padding."""
    if padding == 0:
        top, bottom = _same_padding(x.shape[1], kernel_h, stride_h)
        left, right = _same_padding(x.shape[2], kernel_w, stride_w)
        x = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)), constant_values=fill)
    windows = np.lib.stride_tricks.sliding_window_view(x, (kernel_h, kernel_w), axis=(1, 2))
    return windows[:, ::stride_h, ::stride_w]


def _activate(x, activation):
    if activation == tfl.ACTIVATION_RELU:
        return np.maximum(x, 0)
    if activation == tfl.ACTIVATION_RELU6:
        return np.clip(x, 0, 6)
    if activation != tfl.ACTIVATION_NONE:
        raise tfl.ModelError("activation %d is not supported" % activation)
    return x


def _resize_half_pixel(x, out_h, out_w):
    def axis(size, out):
        source = np.maximum((np.arange(out) + 0.5) * size / out - 0.5, 0)
        low = np.floor(source).astype(int)
        high = np.minimum(low + 1, size - 1)
        return low, high, (source - low).astype(np.float32)

    (y0, y1, fy), (x0, x1, fx) = axis(x.shape[1], out_h), axis(x.shape[2], out_w)
    rows = x[:, y0] * (1 - fy)[None, :, None, None] + x[:, y1] * fy[None, :, None, None]
    return rows[:, :, x0] * (1 - fx)[None, None, :, None] + rows[:, :, x1] * fx[None, None, :, None]


def run(graph, inputs):
    """The graph's outputs for a list of NHWC inputs, as float32 arrays."""
    values = {i: t.data.astype(np.float32) if t.data is not None and t.dtype in (np.float32, np.float16)
              else t.data for i, t in enumerate(graph.tensors)}
    for index, value in zip(graph.inputs, inputs):
        values[index] = np.asarray(value, np.float32)
    for op in graph.operators:
        x = [values[i] if i >= 0 else None for i in op.inputs]
        o = op.options
        out_shape = graph.tensors[op.outputs[0]].shape
        if op.code == tfl.DEQUANTIZE:
            y = x[0].astype(np.float32)
        elif op.code in (tfl.CONV_2D, tfl.DEPTHWISE_CONV_2D):
            if o["dilation_h"] != 1 or o["dilation_w"] != 1:
                raise tfl.ModelError("dilated convolutions are not supported")
            kernel = x[1]
            windows = _windows(x[0], kernel.shape[1], kernel.shape[2], o["stride_h"], o["stride_w"], o["padding"], 0)
            if op.code == tfl.CONV_2D:
                y = np.tensordot(windows, kernel, axes=([3, 4, 5], [3, 1, 2]))
            else:
                if o["depth_multiplier"] not in (0, 1):
                    raise tfl.ModelError("depth multipliers are not supported")
                y = np.einsum("nhwcij,ijc->nhwc", windows, kernel[0])
            if len(x) > 2 and x[2] is not None:
                y = y + x[2]
            y = _activate(y, o["activation"])
        elif op.code == tfl.MAX_POOL_2D:
            y = _windows(x[0], o["filter_h"], o["filter_w"], o["stride_h"], o["stride_w"], o["padding"], -np.inf)
            y = _activate(y.max(axis=(4, 5)), o["activation"])
        elif op.code == tfl.ADD:
            y = _activate(x[0] + x[1], o["activation"])
        elif op.code == tfl.PRELU:
            y = np.where(x[0] >= 0, x[0], x[0] * x[1])
        elif op.code == tfl.PAD:
            y = np.pad(x[0], [tuple(p) for p in x[1]])
        elif op.code == tfl.RESIZE_BILINEAR:
            if not o["half_pixel_centers"] or o["align_corners"]:
                raise tfl.ModelError("only half-pixel bilinear resizing is supported")
            y = _resize_half_pixel(x[0], out_shape[1], out_shape[2])
        elif op.code == tfl.RESHAPE:
            y = x[0].reshape(out_shape)
        elif op.code == tfl.CONCATENATION:
            y = _activate(np.concatenate(x, axis=o["axis"]), o["activation"])
        elif op.code == tfl.MEAN:
            y = x[0].mean(axis=tuple(int(a) for a in np.ravel(x[1])), keepdims=o["keep_dims"])
        elif op.code == tfl.FULLY_CONNECTED:
            y = x[0].reshape(-1, x[1].shape[1]) @ x[1].T
            if len(x) > 2 and x[2] is not None:
                y = y + x[2]
            y = _activate(y, o["activation"])
        elif op.code == tfl.LOGISTIC:
            y = 1 / (1 + np.exp(-x[0]))
        else:
            raise tfl.ModelError("operator %s is not supported" % op.name)
        values[op.outputs[0]] = np.asarray(y, np.float32).reshape(out_shape)
    return [values[i] for i in graph.outputs]
