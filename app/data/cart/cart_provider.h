#pragma once
// The draft transfer cart of the selected inventory. Every change is a backend call followed
// by a full reload of the draft; the client keeps no cart of its own.

#include "core/state/notifier.h"
#include "core/state/providers.h"
#include "data/cart/cart_repository.h"
#include "data/orgs/org_provider.h"
#include "core/spawn.h"

#include <QCoro/QCoroTask>

namespace corvane {

class CartNotifier : public state::Notifier<CartState> {
    Q_OBJECT
public:
    CartNotifier(state::Container* container, std::shared_ptr<CartRepository> repo);

    // Reloads the draft; never fails (a failure becomes `error`, the lines stay).
    QCoro::Task<void> refresh();
    // Line operations: nothing without an inventory; a failure sets `error` and is rethrown.
    // Away from the server (a request that never left), the addition waits on this device
    // instead: false then. `itemName` names it in the list of waiting changes.
    QCoro::Task<bool> addItem(QString itemId, int quantity, QString itemName = {});
    QCoro::Task<void> setQuantity(QString itemId, int quantity);  // 0 or less removes the line
    QCoro::Task<void> setLineFolder(QString itemId, std::optional<QString> folderId);
    QCoro::Task<void> removeItem(QString itemId);
    QCoro::Task<void> clear();
    // Fails with "No inventory selected" without an inventory.
    QCoro::Task<QJsonObject> commit(QString jobName, QString targetOrganizationId,
                                    std::optional<QString> jobId = std::nullopt);

    Q_INVOKABLE void requestRefresh() { spawn(refresh()); }

private:
    std::optional<QString> orgId() const;
    QCoro::Task<void> lineOperation(QCoro::Task<void> call);
    state::Container* container_;
    std::shared_ptr<CartRepository> repo_;
    std::optional<Membership> lastMembership_;
    state::Subscription membershipSub_;
};

extern const state::NotifierProvider<CartNotifier> cartProvider;

}  // namespace corvane
