/*
 * Keeps a list of tagged dialogs, each a layer in an overlay paired with the callback that
 * completes its future. The typed show functions of the header end in showErased, which finds an
 * overlay, registers the dialog, inserts its layer and adds a back interceptor under the same tag.
 * Whichever way a dialog ends, it leaves the list first, then its future completes and its layer
 * goes, and the interceptor is removed last; a replaced dialog hands its list entry to its
 * successor instead. After detach nothing can be shown.
 */
#include "widgets/overlay_dialog_manager.h"

#include "common/dialog_services.h"
#include "platform/back_interceptors.h"
#include "platform/overlay.h"
#include "utils/detached_task.h"
#include "widgets/busy_circle.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_layer.h"

#include <QDebug>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kLightTintAlpha = 31; // 12 % black
constexpr int kDarkTintAlpha = 115; // 45 % black
constexpr int kLoadingBodyMaxWidth = 240;

} // namespace

// The manager's list owns this record, while the closures of the layer hold it weakly. The layer
// belongs to the widget tree and may vanish first, hence the guarded pointer.
struct OverlayDialogManager::Dialog {
    QPointer<QWidget> entry;
    std::function<void(std::any)> completeFuture;
    bool completed = false;

    // Completes the future once; the layer goes in every case.
    void complete(std::any result)
    {
        if (!completed) {
            // Set before the callback runs, so that a second close arriving from inside it cannot
            // complete the future again.
            completed = true;
            try {
                completeFuture(std::move(result));
            } catch (const std::exception& error) {
                qWarning().noquote() << "Dialog complete catch error: " << error.what();
            }
        }
        if (entry) {
            // Only a layer whose parent is an Overlay is removed through it; any other is deleted
            // once control is back in the event loop.
            if (auto* overlay = qobject_cast<Overlay*>(entry->parentWidget()))
                overlay->remove(entry);
            else
                entry->deleteLater();
        }
    }
};

OverlayDialogManager::OverlayDialogManager(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

OverlayDialogManager::~OverlayDialogManager()
{
    dismissAll();
}

Overlay* OverlayDialogManager::findOverlay() const
{
    // The manager's own overlay wins over the root one. The result is null when neither exists.
    if (Overlay* own = m_keyState ? m_keyState->overlay() : nullptr)
        return own;
    return m_environment.rootOverlay ? m_environment.rootOverlay() : nullptr;
}

bool OverlayDialogManager::showErased(ErasedBuilder builder, std::function<void(std::any)> complete,
                                      ShowOptions options)
{
    // The flag is tested before the lookup because the manager's own key state may still hold an
    // overlay after detach.
    Overlay* overlay = m_detached ? nullptr : findOverlay();
    if (!overlay)
        return false;
    // A number is drawn only when there is an overlay and no tag was given: the first such dialog
    // gets "0", the next "1".
    const QString tag = options.tag ? *options.tag : nextTag();

    auto dialog = std::make_shared<Dialog>();
    dialog->completeFuture = std::move(complete);
    const auto same = [&](const auto& entry) { return entry.first == tag; };
    if (auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(), same); it != m_dialogs.end()) {
        // A reused tag: the replaced dialog is completed and goes, so its future never hangs.
        const std::shared_ptr<Dialog> replaced = std::exchange(it->second, dialog);
        replaced->complete({});
    } else {
        m_dialogs.emplace_back(tag, dialog);
    }

    const QPointer<OverlayDialogManager> self(this);
    // Weak, so a close function kept after the dialog has left the list does nothing. If the
    // manager is gone but the record is still held, the dialog is completed directly.
    const std::weak_ptr<Dialog> weak = dialog;
    const auto closeDialog = [self, tag, weak](std::any result) {
        if (const auto dialog = weak.lock(); dialog && self)
            self->close(tag, dialog, std::move(result));
        else if (dialog)
            dialog->complete(std::move(result));
    };
    // Without services the light tint is used.
    const bool dark = m_environment.services && m_environment.services->isDarkTheme();
    const QColor tint(0, 0, 0, dark ? kDarkTintAlpha : kLightTintAlpha);
    QPointer<Overlay> context(overlay);
    auto* layer = new DialogLayer(tint, [builder, closeDialog, context](std::function<void()> setState) {
        return builder(std::move(setState), closeDialog, context.data());
    });
    if (options.clickMaskDismiss)
        layer->onMaskClick = [closeDialog] { closeDialog({}); };
    // Set before the insertion, so that a close during it already finds the layer.
    dialog->entry = layer;
    overlay->insert(layer);

    if (m_environment.backInterceptors) {
        const bool backDismiss = options.backDismiss;
        // The callback returns true even without backDismiss, when it leaves the dialog open.
        m_environment.backInterceptors->add(tag, [closeDialog, backDismiss] {
            if (backDismiss)
                closeDialog({});
            return true;
        });
    }
    return true;
}

void OverlayDialogManager::close(const QString& tag, const std::shared_ptr<Dialog>& dialog, std::any result)
{
    // Only its own entry: the tag may since belong to a dialog that replaced this one.
    const auto own = [&](const auto& entry) { return entry.first == tag && entry.second == dialog; };
    const auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(), own);
    const bool wasOwn = it != m_dialogs.end();
    if (wasOwn)
        m_dialogs.erase(it);
    // Runs after the erase, so code resumed by the result no longer finds this dialog under its
    // tag. For a dialog already replaced, the completion does nothing more to the future.
    dialog->complete(std::move(result));
    if (wasOwn)
        removeInterceptor(tag);
}

void OverlayDialogManager::removeInterceptor(const QString& tag)
{
    if (m_environment.backInterceptors)
        m_environment.backInterceptors->remove(tag);
}

void OverlayDialogManager::dismissAll()
{
    // The list is emptied before anything completes. A callback that shows or closes a dialog then
    // works on the new list and cannot disturb this loop.
    for (auto& [tag, dialog] : std::exchange(m_dialogs, {})) {
        dialog->complete({});
        removeInterceptor(tag);
    }
}

void OverlayDialogManager::dismissByTag(const QString& tag)
{
    const auto same = [&](const auto& entry) { return entry.first == tag; };
    const auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(), same);
    if (it == m_dialogs.end())
        return;
    // This copy keeps the record alive: erasing the entry drops the list's reference, and the
    // closures hold only weak ones.
    const std::shared_ptr<Dialog> dialog = it->second;
    m_dialogs.erase(it);
    dialog->complete({});
    removeInterceptor(tag);
}

void OverlayDialogManager::detach()
{
    // Comes first, while the back interceptors are still reachable, so each dialog's entry there
    // can be removed.
    dismissAll();
    m_detached = true;
    m_environment.rootOverlay = {};
    m_environment.backInterceptors = nullptr;
}

bool OverlayDialogManager::existing(const QString& tag) const
{
    return std::any_of(m_dialogs.begin(), m_dialogs.end(),
                       [&](const auto& entry) { return entry.first == tag; });
}

QStringList OverlayDialogManager::tags() const
{
    // A dialog that reused a tag stands in the place of the one it replaced, not at the end.
    QStringList all;
    for (const auto& entry : m_dialogs)
        all.append(entry.first);
    return all;
}

QString OverlayDialogManager::showLoading(const QString& text, std::function<void()> onCancel)
{
    // The number is used up even when the dialog cannot be shown.
    const QString tag = nextTag();
    if (m_detached)
        return tag;
    const QPointer<OverlayDialogManager> self(this);
    // Shared by the button and the dialog's own cancel action. It still runs onCancel when the
    // manager no longer exists.
    const auto cancel = [self, onCancel] {
        if (self)
            self->dismissAll();
        if (onCancel)
            onCancel();
    };
    // The services must be set here: unlike showErased, this method does not test them for null.
    DialogServices& services = *m_environment.services;
    Builder<bool> builder = [&services, text, cancel](std::function<void()>, Close<bool>,
                                                      QWidget*) -> QWidget* {
        auto* body = new QWidget;
        body->setMaximumWidth(kLoadingBodyMaxWidth);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(30);
        column->addWidget(new BusyCircle, 0, Qt::AlignHCenter);
        column->addSpacing(20);
        auto* label = new QLabel(services.translate(text));
        label->setObjectName(QStringLiteral("loadingText"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPointSizeF(15);
        label->setFont(font);
        column->addWidget(label);
        column->addSpacing(20);
        column->addWidget(dialogButton(services, QStringLiteral("Cancel"), cancel), 0, Qt::AlignHCenter);

        CustomAlertDialog::Options options;
        options.content = body;
        options.contentMaxWidth = 500;
        options.onCancel = cancel;
        return new CustomAlertDialog(std::move(options), services.isDarkTheme());
    };
    ShowOptions options;
    // Passing the tag on makes the returned value name this dialog and keeps showErased from
    // drawing a second number.
    options.tag = tag;
    showDetached<bool>(std::move(builder), std::move(options), QStringLiteral("showLoading failed:"));
    return tag;
}

void OverlayDialogManager::runDetachedTask(QCoro::Task<> task, const QString& what)
{
    runDetached(std::move(task), what);
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store)
{
    // The write runs detached, so the observable below changes without waiting for it, and a
    // failed write does not undo the change.
    if (store && m_environment.services)
        runDetached(m_environment.services->setLocalFlutterOption(QString::fromLatin1(kShowMobileActionsKey),
                                                                  visible ? QStringLiteral("Y")
                                                                          : QStringLiteral("N")),
                    QStringLiteral("Failed to store showMobileActions:"));
    m_mobileActionsVisible.set(visible);
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store)
{
    // With no entry, neither the stored option nor the observable is touched.
    if (!m_mobileActionsEntry)
        return;
    if (auto* overlay = qobject_cast<Overlay*>(m_mobileActionsEntry->parentWidget()))
        overlay->remove(m_mobileActionsEntry);
    m_mobileActionsEntry = nullptr;
    setMobileActionsOverlayVisible(false, store);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible()
{
    if (!m_environment.services)
        return;
    // Only a stored "N" hides the bar; any other value, an empty one included, counts as visible.
    m_mobileActionsVisible.set(m_environment.services->getLocalFlutterOption(
                                   QString::fromLatin1(kShowMobileActionsKey)) != QLatin1String("N"));
}
