# SPDX-License-Identifier: Apache-2.0

"""Reads a TensorFlow Lite model (a flatbuffer) into plain Python objects, without the flatbuffers package.

Only what the hand models need is read: tensors with their constant data, operators with their built-in
options, and the subgraph's inputs and outputs. Field numbers follow TensorFlow Lite's published schema.
"""

import struct
from dataclasses import dataclass, field

import numpy as np

# Built-in operator codes.
ADD, CONCATENATION, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 2, 3, 4, 6
FULLY_CONNECTED, LOGISTIC, MAX_POOL_2D, RELU, RELU6 = 9, 14, 17, 19, 21
RESHAPE, RESIZE_BILINEAR, PAD, MEAN, PRELU = 22, 23, 34, 40, 54
OPERATOR_NAMES = {
    ADD: "ADD", CONCATENATION: "CONCATENATION", CONV_2D: "CONV_2D", DEPTHWISE_CONV_2D: "DEPTHWISE_CONV_2D",
    DEQUANTIZE: "DEQUANTIZE", FULLY_CONNECTED: "FULLY_CONNECTED", LOGISTIC: "LOGISTIC",
    MAX_POOL_2D: "MAX_POOL_2D", RELU: "RELU", RELU6: "RELU6", RESHAPE: "RESHAPE",
    RESIZE_BILINEAR: "RESIZE_BILINEAR", PAD: "PAD", MEAN: "MEAN", PRELU: "PRELU",
}

# Tensor element types.
TENSOR_TYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8, 4: np.int64, 9: np.int8}

# Fused activation functions.
ACTIVATION_NONE, ACTIVATION_RELU, ACTIVATION_RELU6 = 0, 1, 3


class ModelError(Exception):
    pass


class _Table:
    """One flatbuffer table: fields by number, read on demand."""

    def __init__(self, data, position):
        self.data = data
        self.position = position
        vtable = position - struct.unpack_from("<i", data, position)[0]
        vtable_size = struct.unpack_from("<H", data, vtable)[0]
        self.offsets = [struct.unpack_from("<H", data, vtable + 4 + 2 * i)[0] for i in range((vtable_size - 4) // 2)]

    def _field(self, number):
        if number < len(self.offsets) and self.offsets[number]:
            return self.position + self.offsets[number]
        return None

    def scalar(self, number, fmt, default=0):
        at = self._field(number)
        return default if at is None else struct.unpack_from("<" + fmt, self.data, at)[0]

    def _indirect(self, number):
        at = self._field(number)
        return None if at is None else at + struct.unpack_from("<I", self.data, at)[0]

    def table(self, number):
        at = self._indirect(number)
        return None if at is None else _Table(self.data, at)

    def vector(self, number, fmt):
        at = self._indirect(number)
        if at is None:
            return []
        count = struct.unpack_from("<I", self.data, at)[0]
        return list(struct.unpack_from("<%d%s" % (count, fmt), self.data, at + 4))

    def bytes(self, number):
        at = self._indirect(number)
        if at is None:
            return b""
        count = struct.unpack_from("<I", self.data, at)[0]
        return self.data[at + 4:at + 4 + count]

    def string(self, number):
        return self.bytes(number).decode("utf-8", "replace")

    def tables(self, number):
        at = self._indirect(number)
        if at is None:
            return []
        count = struct.unpack_from("<I", self.data, at)[0]
        return [_Table(self.data, at + 4 + 4 * i + struct.unpack_from("<I", self.data, at + 4 + 4 * i)[0])
                for i in range(count)]


@dataclass
class Tensor:
    name: str
    shape: tuple
    dtype: type
    data: object = None  # a numpy array in the tensor's shape for constants, else None


@dataclass
class Operator:
    code: int
    inputs: list
    outputs: list
    options: dict = field(default_factory=dict)

    @property
    def name(self):
        return OPERATOR_NAMES.get(self.code, str(self.code))


@dataclass
class Graph:
    tensors: list
    operators: list
    inputs: list
    outputs: list


def _options(code, table):
    """The built-in options of one operator, by their schema names, with the schema's defaults."""
    if table is None:
        return {}
    s = table.scalar
    if code == CONV_2D:
        return dict(padding=s(0, "b"), stride_w=s(1, "i"), stride_h=s(2, "i"), activation=s(3, "b"),
                    dilation_w=s(4, "i", 1), dilation_h=s(5, "i", 1))
    if code == DEPTHWISE_CONV_2D:
        return dict(padding=s(0, "b"), stride_w=s(1, "i"), stride_h=s(2, "i"), depth_multiplier=s(3, "i"),
                    activation=s(4, "b"), dilation_w=s(5, "i", 1), dilation_h=s(6, "i", 1))
    if code == MAX_POOL_2D:
        return dict(padding=s(0, "b"), stride_w=s(1, "i"), stride_h=s(2, "i"), filter_w=s(3, "i"),
                    filter_h=s(4, "i"), activation=s(5, "b"))
    if code in (ADD, FULLY_CONNECTED):
        options = dict(activation=s(0, "b"))
        if code == FULLY_CONNECTED:
            options.update(weights_format=s(1, "b"), keep_num_dims=bool(s(2, "B")))
        return options
    if code == CONCATENATION:
        return dict(axis=s(0, "i"), activation=s(1, "b"))
    if code == RESHAPE:
        return dict(new_shape=table.vector(0, "i"))
    if code == MEAN:
        return dict(keep_dims=bool(s(0, "B")))
    if code == RESIZE_BILINEAR:
        return dict(align_corners=bool(s(2, "B")), half_pixel_centers=bool(s(3, "B")))
    return {}


def read(data):
    """The first subgraph of a .tflite file's bytes."""
    if len(data) < 8 or data[4:8] != b"TFL3":
        raise ModelError("not a TensorFlow Lite model")
    model = _Table(data, struct.unpack_from("<I", data, 0)[0])
    codes = []
    for code in model.tables(1):
        # The old one-byte field holds codes below 127; the newer 32-bit field holds every code.
        codes.append(max(code.scalar(0, "b"), code.scalar(3, "i")))
    buffers = [buffer.bytes(0) for buffer in model.tables(4)]
    subgraphs = model.tables(2)
    if not subgraphs:
        raise ModelError("the model has no subgraph")
    graph = subgraphs[0]
    tensors = []
    for tensor in graph.tables(0):
        shape = tuple(tensor.vector(0, "i"))
        type_code = tensor.scalar(1, "b")
        if type_code not in TENSOR_TYPES:
            raise ModelError("tensor type %d is not supported" % type_code)
        dtype = TENSOR_TYPES[type_code]
        raw = buffers[tensor.scalar(2, "I")] if tensor.scalar(2, "I") < len(buffers) else b""
        constant = None
        if raw:
            constant = np.frombuffer(bytes(raw), dtype=np.dtype(dtype).newbyteorder("<")).reshape(shape)
        tensors.append(Tensor(tensor.string(3), shape, dtype, constant))
    operators = []
    for operator in graph.tables(3):
        index = operator.scalar(0, "I")
        code = codes[index]
        operators.append(Operator(code, [i for i in operator.vector(1, "i")], operator.vector(2, "i"),
                                  _options(code, operator.table(4))))
    return Graph(tensors, operators, graph.vector(1, "i"), graph.vector(2, "i"))
