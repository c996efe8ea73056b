// SPDX-License-Identifier: Apache-2.0

// The standard and Qt headers that most of our translation units include, parsed once per build into a
// precompiled header that every target of ours reuses. Only headers whose meaning does not depend on which Qt
// modules a target links belong here (QtTest does: its main macros change with QT_WIDGETS_LIB; so do the
// application headers, which redefine qApp).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#if __has_include(<QCoro/QCoroTask>)
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#endif

// The shared header is made with every folder below on its path; a target making its own may lack some.
#if __has_include(<QColor>)
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#endif
#if __has_include(<QWidget>)
#include <QWidget>
#endif
