#pragma once
// The only reader and writer of catalog rows: items (with their variations) and folders.

#include "core/state/providers.h"
#include "data/folders/folder_statistics.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <supa/client.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

// One page request of top-level items.
struct ListItemsQuery {
    QString organizationId;
    int limit = 50;
    std::optional<QString> folderId;
    bool unfiledOnly = false;
    std::optional<QString> search;
    bool lowStockOnly = false;
    int offset = 0;
    bool entireCatalog = false;  // skip the catalog procedure, list through the table
    // Only items whose SKU equals this, ignoring case (wildcards taken literally); with
    // `entireCatalog`, instead of `search`.
    std::optional<QString> exactSku;
    // With `exactSku`: variations whose own SKU matches are listed too (a variation's SKU is
    // a code of its own).
    bool withVariations = false;
    // With `exactSku`: only deleted items (to say that a scanned item was deleted).
    bool deletedOnly = false;
    // With a folder: also the items of every folder below it (through the catalog procedure).
    bool subtree = false;
};

// The live variations of one parent: how many, and their summed stock.
struct VariationFigures {
    int count = 0;
    int quantity = 0;
};

// A top-level item of a page and, when the answer carried them, its live variations.
struct ListedItem {
    InventoryItem item;
    std::optional<QList<InventoryItem>> variations;  // none: not read
};

struct NewItem {
    QString organizationId;
    QString name;
    std::optional<QString> folderId;
    std::optional<QString> sku;
    std::optional<qint64> priceCents;
    std::optional<qint64> costCents;
    std::optional<QString> description;
    std::optional<QStringList> tags;
    std::optional<QString> sourceOfPurchase;
    std::optional<int> minQuantity;
    std::optional<QString> parentItemId;
};

// The item as a backend map (16 keys, no variation count).
QJsonObject itemToMap(const InventoryItem& item);
// The item with another variation count.
InventoryItem withVariationCount(const InventoryItem& item, int count);
// Condition text matching `column` containing `term` case-insensitively, the pattern always
// double-quoted so that commas, dots, parentheses, quotes and backslashes stay literal.
QString containsCondition(const QString& column, const QString& term);

class ItemsRepository {
public:
    explicit ItemsRepository(supa::Client* client = nullptr) : client_(client) {}

    QCoro::Task<QList<InventoryItem>> listItems(ListItemsQuery query) const;
    // The same page with each item's variations, in one round trip where the backend has
    // the catalog's group procedure; otherwise as listItems, without variations.
    QCoro::Task<QList<ListedItem>> listItemsWithVariations(ListItemsQuery query) const;
    QCoro::Task<QHash<QString, int>> variationCounts(QString organizationId) const;
    // The figures of the given parents' live variations, read in pages (a hosted project
    // answers at most 1 000 rows a request).
    QCoro::Task<QHash<QString, VariationFigures>> variationFigures(QString organizationId,
                                                                   QStringList parentIds) const;
    // How many items `listItems` would give over all its pages (limit and offset ignored);
    // none when the backend cannot count them.
    QCoro::Task<std::optional<int>> countItems(ListItemsQuery query) const;
    QCoro::Task<QList<InventoryItem>> listVariations(QString parentItemId) const;
    // The live variations of each of these parents (absent: none), in few requests whatever
    // their number: one per batch of parents, read in pages.
    QCoro::Task<QHash<QString, QList<InventoryItem>>> listVariationsOf(QStringList parentItemIds) const;
    QCoro::Task<InventoryItem> getItem(QString itemId) const;
    QCoro::Task<InventoryItem> createItem(NewItem item) const;
    // Removes "quantity" and "organization_id" from `changes` (the caller's map) first:
    // stock and ownership never change here.
    QCoro::Task<InventoryItem> updateItem(QJsonObject& changes, QString itemId) const;
    QCoro::Task<InventoryItem> setItemImagePath(std::optional<QString> path, QString itemId) const;
    QCoro::Task<InventoryItem> moveItemToFolder(std::optional<QString> folderId, QString itemId) const;
    QCoro::Task<void> softDeleteItem(QString itemId) const;
    // A new variation of `parentId` that takes every unit the parent holds, in one call (one
    // event pair). Answers {"parent", "variation", "moved", "events"}; a repeated request id
    // answers the first call's result.
    QCoro::Task<QJsonObject> moveStockToNewVariation(QString parentId, QString name, QString requestId,
                                                     std::optional<QString> sku = std::nullopt,
                                                     std::optional<qint64> priceCents = std::nullopt,
                                                     std::optional<qint64> costCents = std::nullopt) const;
    QCoro::Task<QJsonObject> transferItemQuantity(QString itemId, int quantity, std::optional<QString> targetFolderId,
                                                  QString targetOrganizationId) const;
    QCoro::Task<QList<InventoryFolder>> listFolders(QString organizationId) const;
    // Every folder's figures over its whole subtree, from one aggregate on the backend.
    QCoro::Task<FolderStatistics> folderStatistics(QString organizationId) const;
    QCoro::Task<QList<InventoryFolder>> listFoldersForOrg(QString organizationId) const {
        return listFolders(std::move(organizationId));
    }
    QCoro::Task<InventoryFolder> createFolder(QString name, QString organizationId,
                                              std::optional<QString> parentFolderId = std::nullopt) const;
    QCoro::Task<InventoryFolder> renameFolder(QString folderId, QString name) const;
    // Under another folder of the inventory, or to the top level with none (`move_folder`).
    QCoro::Task<InventoryFolder> moveFolder(QString folderId, std::optional<QString> parentFolderId) const;
    QCoro::Task<InventoryFolder> setFolderImagePath(QString folderId, std::optional<QString> path) const;
    QCoro::Task<void> deleteFolderCascade(QString folderId) const;

private:
    QCoro::Task<QList<InventoryItem>> listThroughProcedure(const ListItemsQuery& query,
                                                           const std::optional<QString>& search) const;
    QCoro::Task<QList<InventoryItem>> listThroughTable(const ListItemsQuery& query,
                                                       const std::optional<QString>& search) const;
    // Sets the variation count of each item from the backend (only these items' variations are read).
    QCoro::Task<QList<InventoryItem>> withCounts(QList<InventoryItem> items, QString organizationId) const;
    // Every row of `builder`'s query, read in pages of `pageRows` (a hosted project answers at
    // most 1 000 rows a request); the builder must order by a unique key.
    QCoro::Task<QJsonArray> readAllPages(supa::QueryBuilder builder, int pageRows = 1000) const;
    // Updates one row of `table` by id and reads the written row back.
    QCoro::Task<QJsonValue> updateRow(QString table, QJsonObject values, QString id) const;
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<ItemsRepository>> itemsRepositoryProvider{
    QStringLiteral("itemsRepositoryProvider"), [](state::Ref) { return std::make_shared<ItemsRepository>(); },
    state::Lifetime::KeepAlive};

// An inventory's folders for a folder picker, or the failure's text instead of throwing
// ("Unknown error" when it has none), so a picker can show it beside the choices.
struct FolderListing {
    QList<InventoryFolder> folders;
    QString failure;
};
QCoro::Task<FolderListing> listFoldersOrFailure(state::Container* container, QString organizationId);

}  // namespace corvane
