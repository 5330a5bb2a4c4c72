#include "app/app_futures.h"

#include <map>
#include <memory>

#include "base/mutex.h"

namespace halden {

namespace {

using AppFuturesTable = std::map<App*, std::unique_ptr<ReferenceCountedFutureImpl>>;

// Never destroyed: a module may release its futures while static objects are torn down.
Mutex& TableMutex() {
  static Mutex* const mutex = new Mutex(kMutexRecursive);
  return *mutex;
}

const bool g_table_mutex_created = (TableMutex(), true);

// Guarded by TableMutex(); created on first use.
AppFuturesTable* g_table = nullptr;

}  // namespace

ReferenceCountedFutureImpl* GetAppFutures(App* app, int slots) {
  MutexLock lock(TableMutex());
  if (g_table == nullptr) g_table = new AppFuturesTable();
  std::unique_ptr<ReferenceCountedFutureImpl>& futures = (*g_table)[app];
  if (futures == nullptr) futures = std::make_unique<ReferenceCountedFutureImpl>(slots);
  return futures.get();
}

void DestroyAppFutures(App* app) {
  std::unique_ptr<ReferenceCountedFutureImpl> destroyed;
  {
    MutexLock lock(TableMutex());
    if (g_table == nullptr) return;
    auto it = g_table->find(app);
    if (it == g_table->end()) return;
    destroyed = std::move(it->second);
    g_table->erase(it);
  }
  // `destroyed` goes here, after the table's lock.
}

}  // namespace halden
