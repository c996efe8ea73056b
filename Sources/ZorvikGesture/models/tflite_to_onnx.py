# SPDX-License-Identifier: Apache-2.0

"""Converts a TensorFlow Lite graph into an ONNX model that OpenCV's dnn module (4.6) reads.

Activations run in NCHW: every four-dimensional tensor is kept channels-first, its constants are transposed
once here, and a tensor goes back to NHWC only where the element order matters (before a reshape or a fully
connected layer). The single input is declared NCHW ([1, 3, H, W]); the outputs keep the model's shapes.
float16 weights behind DEQUANTIZE are folded into float32 constants, SAME padding becomes explicit pads, and
ReLU6 is written as a Clip with min and max attributes, the only form that OpenCV 4.6 imports.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tflite as tfl

NHWC_TO_NCHW = (0, 3, 1, 2)
NCHW_TO_NHWC = (0, 2, 3, 1)


def _same_pads(size, kernel, stride, dilation):
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


class _Builder:
    def __init__(self, graph):
        self.graph = graph
        self.nodes = []
        self.initializers = []
        self.constants = {}  # tensor index -> numpy value in the model's own layout
        self.names = {}  # tensor index -> ONNX value name
        self.counter = 0

    def fresh(self, hint):
        self.counter += 1
        return "%s_%d" % (hint, self.counter)

    def constant(self, value, hint="const"):
        name = self.fresh(hint)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(value), name))
        return name

    def node(self, op_type, inputs, hint, **attributes):
        output = self.fresh(hint)
        self.nodes.append(helper.make_node(op_type, inputs, [output], name=output, **attributes))
        return output

    def rank(self, index):
        return len(self.graph.tensors[index].shape)

    def value(self, index):
        """The ONNX name of a tensor; a constant becomes an initializer in the layout the graph uses."""
        if index not in self.names:
            if index not in self.constants:
                raise tfl.ModelError("tensor %d is used before it is computed" % index)
            value = self.constants[index].astype(np.float32)
            if value.ndim == 4:
                value = value.transpose(NHWC_TO_NCHW)
            self.names[index] = self.constant(value)
        return self.names[index]

    def nhwc(self, index):
        """A four-dimensional tensor in the model's own element order."""
        name = self.value(index)
        return self.node("Transpose", [name], "nhwc", perm=list(NCHW_TO_NHWC)) if self.rank(index) == 4 else name

    def activate(self, name, activation):
        if activation == tfl.ACTIVATION_NONE:
            return name
        if activation == tfl.ACTIVATION_RELU:
            return self.node("Relu", [name], "relu")
        if activation == tfl.ACTIVATION_RELU6:
            return self.node("Clip", [name], "relu6", min=0.0, max=6.0)
        raise tfl.ModelError("activation %d is not supported" % activation)


def convert(graph, name="model"):
    b = _Builder(graph)
    tensors = graph.tensors
    for index, tensor in enumerate(tensors):
        if tensor.data is not None:
            b.constants[index] = tensor.data
    if len(graph.inputs) != 1 or len(tensors[graph.inputs[0]].shape) != 4:
        raise tfl.ModelError("the model must have one image input")
    n, h, w, c = tensors[graph.inputs[0]].shape
    b.names[graph.inputs[0]] = "input"
    graph_input = helper.make_tensor_value_info("input", TensorProto.FLOAT, [n, c, h, w])

    for op in graph.operators:
        o = op.options
        x = op.inputs
        out = op.outputs[0]
        out_shape = tensors[out].shape
        if op.code == tfl.DEQUANTIZE:
            if x[0] not in b.constants:
                raise tfl.ModelError("only constant DEQUANTIZE inputs are supported")
            b.constants[out] = b.constants[x[0]].astype(np.float32)
            continue
        if op.code in (tfl.CONV_2D, tfl.DEPTHWISE_CONV_2D):
            kernel = b.constants[x[1]].astype(np.float32)
            in_shape = tensors[x[0]].shape
            dilations = [o["dilation_h"], o["dilation_w"]]
            strides = [o["stride_h"], o["stride_w"]]
            if op.code == tfl.CONV_2D:
                weights, group = kernel.transpose(NHWC_TO_NCHW), 1
            else:
                if o["depth_multiplier"] not in (0, 1):
                    raise tfl.ModelError("depth multipliers are not supported")
                weights, group = kernel.transpose(3, 0, 1, 2), in_shape[3]
            kh, kw = weights.shape[2], weights.shape[3]
            pads = [0, 0, 0, 0]
            if o["padding"] == 0:
                top, bottom = _same_pads(in_shape[1], kh, strides[0], dilations[0])
                left, right = _same_pads(in_shape[2], kw, strides[1], dilations[1])
                pads = [top, left, bottom, right]
            inputs = [b.value(x[0]), b.constant(weights, "weights")]
            if len(x) > 2 and x[2] >= 0:
                inputs.append(b.constant(b.constants[x[2]].astype(np.float32), "bias"))
            y = b.node("Conv", inputs, "conv", kernel_shape=[kh, kw], strides=strides, pads=pads,
                       dilations=dilations, group=group)
            y = b.activate(y, o["activation"])
        elif op.code == tfl.MAX_POOL_2D:
            in_shape = tensors[x[0]].shape
            kh, kw, strides = o["filter_h"], o["filter_w"], [o["stride_h"], o["stride_w"]]
            pads = [0, 0, 0, 0]
            if o["padding"] == 0:
                top, bottom = _same_pads(in_shape[1], kh, strides[0], 1)
                left, right = _same_pads(in_shape[2], kw, strides[1], 1)
                pads = [top, left, bottom, right]
            y = b.node("MaxPool", [b.value(x[0])], "pool", kernel_shape=[kh, kw], strides=strides, pads=pads)
            y = b.activate(y, o["activation"])
        elif op.code == tfl.ADD:
            operands = []
            for i in x[:2]:
                if i in b.constants and b.rank(out) == 4 and b.constants[i].ndim < 4:
                    value = b.constants[i].astype(np.float32).reshape((1,) * (4 - b.constants[i].ndim)
                                                                      + b.constants[i].shape)
                    operands.append(b.constant(value.transpose(NHWC_TO_NCHW)))
                else:
                    operands.append(b.value(i))
            y = b.activate(b.node("Add", operands, "add"), o["activation"])
        elif op.code == tfl.PRELU:
            slope = b.constants[x[1]].astype(np.float32)
            if b.rank(x[0]) == 4:
                slope = slope.reshape((1,) * (4 - slope.ndim) + slope.shape).transpose(NHWC_TO_NCHW)[0]
            y = b.node("PRelu", [b.value(x[0]), b.constant(slope, "slope")], "prelu")
        elif op.code == tfl.PAD:
            paddings = np.asarray(b.constants[x[1]], np.int64)
            if b.rank(x[0]) == 4:
                paddings = paddings[list(NHWC_TO_NCHW)]
            pads = np.concatenate([paddings[:, 0], paddings[:, 1]])
            y = b.node("Pad", [b.value(x[0]), b.constant(pads, "pads")], "pad", mode="constant")
        elif op.code == tfl.RESIZE_BILINEAR:
            if not o["half_pixel_centers"] or o["align_corners"]:
                raise tfl.ModelError("only half-pixel bilinear resizing is supported")
            in_shape = tensors[x[0]].shape
            scales = np.array([1, 1, out_shape[1] / in_shape[1], out_shape[2] / in_shape[2]], np.float32)
            y = b.node("Resize", [b.value(x[0]), b.constant(np.zeros(0, np.float32), "roi"),
                                  b.constant(scales, "scales")], "resize",
                       mode="linear", coordinate_transformation_mode="half_pixel")
        elif op.code == tfl.RESHAPE:
            y = b.node("Reshape", [b.nhwc(x[0]), b.constant(np.array(out_shape, np.int64), "shape")], "reshape")
            if len(out_shape) == 4:
                y = b.node("Transpose", [y], "nchw", perm=list(NHWC_TO_NCHW))
        elif op.code == tfl.CONCATENATION:
            axis = o["axis"] % b.rank(out)
            if b.rank(out) == 4:
                axis = NHWC_TO_NCHW.index(axis)
            y = b.node("Concat", [b.value(i) for i in x], "concat", axis=axis)
            y = b.activate(y, o["activation"])
        elif op.code == tfl.MEAN:
            axes = sorted(int(a) % b.rank(x[0]) for a in np.ravel(b.constants[x[1]]))
            if b.rank(x[0]) == 4 and axes == [1, 2]:
                # OpenCV runs a global average pool far better than a general reduction.
                y = b.node("GlobalAveragePool", [b.value(x[0])], "mean")
                if not o["keep_dims"]:
                    y = b.node("Reshape", [y, b.constant(np.array(out_shape, np.int64), "shape")], "flat")
            else:
                if b.rank(x[0]) == 4:
                    axes = [NHWC_TO_NCHW.index(a) for a in axes]
                y = b.node("ReduceMean", [b.value(x[0])], "mean", axes=axes, keepdims=int(o["keep_dims"]))
        elif op.code == tfl.FULLY_CONNECTED:
            weights = b.constants[x[1]].astype(np.float32)
            flat = b.node("Reshape", [b.nhwc(x[0]), b.constant(np.array([-1, weights.shape[1]], np.int64), "shape")],
                          "flat")
            inputs = [flat, b.constant(weights, "weights")]
            bias = (b.constants[x[2]].astype(np.float32) if len(x) > 2 and x[2] >= 0
                    else np.zeros(weights.shape[0], np.float32))
            inputs.append(b.constant(bias, "bias"))
            y = b.node("Gemm", inputs, "dense", transB=1)
            y = b.activate(y, o["activation"])
            if len(out_shape) != 2:
                y = b.node("Reshape", [y, b.constant(np.array(out_shape, np.int64), "shape")], "dense_shape")
        elif op.code == tfl.LOGISTIC:
            y = b.node("Sigmoid", [b.value(x[0])], "sigmoid")
        else:
            raise tfl.ModelError("operator %s is not supported" % op.name)
        b.names[out] = y

    outputs = []
    for number, index in enumerate(graph.outputs):
        output_name = "output_%d" % number
        source = b.nhwc(index)
        b.nodes.append(helper.make_node("Identity", [source], [output_name], name=output_name))
        outputs.append(helper.make_tensor_value_info(output_name, TensorProto.FLOAT, list(tensors[index].shape)))
    onnx_graph = helper.make_graph(b.nodes, name, [graph_input], outputs, b.initializers)
    return helper.make_model(onnx_graph, producer_name="zorvik-hand-models",
                             opset_imports=[helper.make_opsetid("", 11)])
