// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContext/linux/AtspiFocus.h"

#include "ZorvikAction/linux/AtspiCalls.h"

#include <atspi/atspi.h>

namespace AtspiFocus {

namespace {

// How many elements a search for the focused one looks at, at most.
constexpr int focusSearchLimit = 4000;
using AtspiCalls::Owned;

// A selection longer than this is not read whole.
constexpr gint textLimit = 1 << 20;

std::optional<AtspiRole> roleOf(AtspiAccessible* element)
{
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(element, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return role;
}

// The toolkit of the element's application ("Qt", "gtk", …).
std::optional<QString> toolkit(AtspiAccessible* element)
{
    GError* error = nullptr;
    Owned<AtspiAccessible> application {atspi_accessible_get_application(element, &error)};
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!application)
        return std::nullopt;
    return AtspiCalls::takeText(atspi_accessible_get_toolkit_name(application.object, &error), error);
}

// A text field's placeholder: the "placeholder-text" attribute where toolkits give one (GTK 4, browsers);
// Qt gives a line edit's placeholder as its description instead.
std::optional<QString> placeholder(AtspiAccessible* element, const std::optional<QString>& role)
{
    GError* error = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(element, &error);
    if (error) {
        g_error_free(error);
        attributes = nullptr;
    }
    std::optional<QString> found;
    if (attributes) {
        if (const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, "placeholder-text")))
            found = QString::fromUtf8(value);
        g_hash_table_unref(attributes);
    }
    if (found || (role != u"AXTextField" && role != u"AXTextArea") || toolkit(element) != u"Qt")
        return found;
    const auto description = AtspiCalls::takeText(atspi_accessible_get_description(element, &error), error);
    if (!description || description->isEmpty())
        return std::nullopt;
    return *description;
}

} // namespace

AtspiAccessible* focusedElement(qint32 pid, Deadline deadline)
{
    AtspiAccessible* application = AtspiCalls::applicationOf(pid);
    if (!application)
        return nullptr;
    AtspiAccessible* element = AtspiCalls::focusedIn(application, focusSearchLimit, deadline);
    g_object_unref(application);
    if (element)
        atspi_accessible_clear_cache(element);
    return element;
}

std::optional<QString> role(AtspiAccessible* element)
{
    const auto role = roleOf(element);
    if (!role)
        return std::nullopt;
    switch (*role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_SPIN_BUTTON:
        return QStringLiteral("AXIncrementor");
    case ATSPI_ROLE_TEXT:
        // One role for both kinds of text field: the states tell them apart.
        return AtspiCalls::hasState(element, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                                     : QStringLiteral("AXTextField");
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_PUSH_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_SLIDER:
        return QStringLiteral("AXSlider");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_LIST:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
        return QStringLiteral("AXCell");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_DOCUMENT_WEB:
        return QStringLiteral("AXWebArea");
    default:
        break;
    }
    gchar* name = atspi_role_get_name(*role);
    const QString platformName = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    if (platformName.isEmpty())
        return std::nullopt;
    return platformName;
}

std::optional<FocusInfo> focus(AtspiAccessible* element, Deadline deadline)
{
    FocusInfo info;
    info.role = role(element);
    info.isEditableText = info.role == u"AXTextField" || info.role == u"AXTextArea"
        || (!AtspiCalls::pastDeadline(deadline) && AtspiCalls::isValueSettable(element));
    if (AtspiCalls::isPassword(element) || AtspiCalls::pastDeadline(deadline))
        return info;
    info.value = AtspiCalls::textOf(element);
    if (!AtspiCalls::pastDeadline(deadline))
        info.placeholder = placeholder(element, info.role);
    return info;
}

std::optional<SelectionInfo> selection(AtspiAccessible* element, Deadline deadline)
{
    if (AtspiCalls::isPassword(element) || AtspiCalls::pastDeadline(deadline))
        return std::nullopt;
    Owned<AtspiText> text {atspi_accessible_get_text_iface(element)};
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const gint count = atspi_text_get_n_selections(text.object, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    SelectionInfo info;
    if (count > 0) {
        AtspiRange* range = atspi_text_get_selection(text.object, 0, &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        if (!range)
            return std::nullopt;
        const gint start = std::min(range->start_offset, range->end_offset);
        const gint end = std::max(range->start_offset, range->end_offset);
        g_free(range);
        info.range = TextRange {start, end - start};
        if (!AtspiCalls::pastDeadline(deadline))
            info.text = AtspiCalls::takeText(
                atspi_text_get_text(text.object, start, std::min(end, start + textLimit), &error), error);
        return info;
    }
    // Nothing selected: an empty selection where the caret is.
    const gint caret = atspi_text_get_caret_offset(text.object, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (caret < 0)
        return std::nullopt;
    info.range = TextRange {caret, 0};
    info.text = QString();
    return info;
}

} // namespace AtspiFocus
