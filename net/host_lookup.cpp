// Host-name lookups on worker threads, for connection modules that must not wait for the name
// service, and the dial-up status, which this platform does not have. The main thread and a
// worker share one record through atomic flags; the record lives until both have let go of it.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

#include "net/networking.h"
#include "platform/log.h"

namespace {

// The longest name the name service takes.
constexpr size_t MAX_HOST_NAME = 253;

struct host_lookup {
  uint32_t address = 0;  // written by the worker before it sets done
  char name[MAX_HOST_NAME + 1] = "";
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> abandoned{false};
  // The main thread's hold (while the record is current) and the worker's (from its start to
  // its end); the last to let go frees the record.
  std::atomic<int> holds{1};
};

void release(host_lookup* lookup) {
  if (lookup->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete lookup;
}

bool system_resolver(const char* name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      ok = true;
      break;
    }
  }
  freeaddrinfo(found);
  return ok;
}

// The workers' bookkeeping. It is never destroyed: a worker may still be inside the name service
// when the program ends.
struct worker_pool {
  std::mutex lock;
  int running = 0;
  host_lookup* waiting = nullptr;  // a lookup started while every worker was busy (holds one hold)
  std::atomic<nw_host_resolver> resolver{system_resolver};
};

worker_pool& pool() {
  static worker_pool* p = new worker_pool;
  return *p;
}

host_lookup* g_current = nullptr;

void resolve(host_lookup* lookup) {
  uint32_t address = 0;
  nw_host_resolver resolver = pool().resolver.load(std::memory_order_acquire);
  if (!resolver(lookup->name, &address)) {
    lookup->failed.store(true, std::memory_order_release);
    return;
  }
  if (lookup->abandoned.load(std::memory_order_acquire)) return;
  lookup->address = address;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
  LOG_DEBUG("IPLOOKUP: [%s] is %d.%d.%d.%d ...", lookup->name, b[0], b[1], b[2], b[3]);
  lookup->done.store(true, std::memory_order_release);
}

// A worker resolves its lookup, then the one that waited for a free worker, if any.
void gethostbynameworker(host_lookup* lookup) {
  worker_pool& p = pool();
  while (lookup) {
    if (!lookup->abandoned.load(std::memory_order_acquire)) resolve(lookup);
    release(lookup);
    std::lock_guard<std::mutex> guard(p.lock);
    lookup = p.waiting;
    p.waiting = nullptr;
    if (!lookup) p.running--;
  }
}

void start_worker(host_lookup* lookup) {
  worker_pool& p = pool();
  std::unique_lock<std::mutex> guard(p.lock);
  if (p.running >= NW_MAX_LOOKUP_WORKERS) {
    // Only the current lookup can be waiting: an older one was abandoned when this one started.
    if (p.waiting) release(p.waiting);
    lookup->holds.fetch_add(1, std::memory_order_relaxed);
    p.waiting = lookup;
    return;
  }
  p.running++;
  lookup->holds.fetch_add(1, std::memory_order_relaxed);
  try {
    std::thread(gethostbynameworker, lookup).detach();
  } catch (const std::system_error&) {
    // No thread: the lookup stays pending until the caller cancels it.
    p.running--;
    lookup->holds.fetch_sub(1, std::memory_order_relaxed);
    LOG_ERROR("Unable to start a host lookup thread");
  }
}

void drop_current() {
  if (!g_current) return;
  g_current->abandoned.store(true, std::memory_order_release);
  release(g_current);
  g_current = nullptr;
}

}  // namespace

int nw_LookupHostAsync(uint32_t* address, int command, const char* name) {
  switch (command) {
    case NW_LOOKUP_START: {
      drop_current();
      g_current = new host_lookup;
      const size_t length = name ? strnlen(name, MAX_HOST_NAME + 1) : 0;
      if (length == 0 || length > MAX_HOST_NAME) {
        g_current->failed.store(true, std::memory_order_relaxed);
        return 1;
      }
      memcpy(g_current->name, name, length);
      g_current->name[length] = 0;
      start_worker(g_current);
      return 1;
    }
    case NW_LOOKUP_POLL: {
      if (!g_current) return -1;
      if (g_current->done.load(std::memory_order_acquire)) {
        *address = g_current->address;
        drop_current();
        return 1;
      }
      if (g_current->failed.load(std::memory_order_acquire)) {
        drop_current();
        return -1;
      }
      return 0;
    }
    case NW_LOOKUP_CANCEL: drop_current(); return -2;
    default: return -2;
  }
}

uint32_t psnet_ras_status() { return 0; }

void nw_InstallTestResolver(nw_host_resolver resolver) {
  pool().resolver.store(resolver ? resolver : system_resolver, std::memory_order_release);
}
