#pragma once

// Recently decoded card numbers, holder names, vehicle registrations and VINs of one
// decode, keyed by their raw bytes. A download repeats the same few of them in
// record after record (every insertion, place and event of a vehicle unit
// names one of its drivers; a card's vehicle records name a few vehicles), so
// a repeated value is handed out as a copy of the first one: its texts share
// the first one's data instead of being converted and allocated again, and
// later freed again, one by one. The values are exactly what decoding the
// bytes gives; the cache only saves the work.
//
// Open addressing: a table of slots (twice the capacity) names the entries,
// which are kept one after another; once the capacity is used, further values
// are decoded without being kept. A cache serves one decode at a time
// (decodeCard, decodeVu hold a DecodeCacheScope): every ByteReader made on
// that thread while the scope lasts uses it. Readers made outside a scope
// decode without one. Each thread has one cache that its decodes use in turn
// (a scope inside another gets a cache of its own), emptied when the scope
// ends: its few dozen kilobytes are not made and cleared anew for every
// download, and no text of a download stays held by it. Nothing is shared
// between threads.

#include "tachotypes.h"

#include <array>
#include <cstring>
#include <memory>

template <typename Value, int Width, int Capacity = 256> class RawValueCache
{
    static constexpr int Slots = 2 * Capacity;
    static_assert((Slots & (Slots - 1)) == 0, "Capacity must be a power of two");
    static_assert(Capacity < 65535, "entries are numbered in 16 bits");
    static_assert(Width >= 8, "keys are hashed eight bytes at a time");

public:
    // The cached value for the Width bytes at raw, or nullptr; *slot receives
    // where store() keeps it (-1: the cache is full, nothing is kept).
    const Value *find(const char *raw, int *slot) const
    {
        for (int i = slotOf(raw);; i = (i + 1) & (Slots - 1)) {
            const int entry = m_slots[i];
            if (entry == 0) {
                *slot = m_used < Capacity ? i : -1;
                return nullptr;
            }
            if (sameKey(m_keys[entry - 1].data(), raw))
                return &m_values[entry - 1];
        }
    }
    void store(int slot, const char *raw, const Value &value)
    {
        if (slot < 0)
            return;
        std::memcpy(m_keys[m_used].data(), raw, Width);
        m_values[m_used] = value;
        m_slots[slot] = quint16(++m_used);
    }
    // Forgets every value (and releases its texts).
    void clear()
    {
        if (m_used == 0)
            return;
        for (int i = 0; i < m_used; ++i)
            m_values[i] = Value();
        m_slots.fill(0);
        m_used = 0;
    }

private:
    // Eight bytes at a time, as hashing (a call of memcmp costs more).
    static bool sameKey(const char *a, const char *b)
    {
        quint64 diff = 0;
        int i = 0;
        for (; i + 8 <= Width; i += 8) {
            quint64 x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            diff |= x ^ y;
        }
        if (i < Width) {
            quint64 x, y;
            std::memcpy(&x, a + Width - 8, 8);
            std::memcpy(&y, b + Width - 8, 8);
            diff |= x ^ y;
        }
        return diff == 0;
    }
    // Eight bytes at a time: hashing must cost far less than decoding.
    static int slotOf(const char *raw)
    {
        quint64 h = 0x9E3779B97F4A7C15ull;
        int i = 0;
        for (; i + 8 <= Width; i += 8) {
            quint64 w;
            std::memcpy(&w, raw + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        if (i < Width) {
            // The last eight bytes, overlapping the ones before: one load
            // (a copy of fewer bytes goes through the stack and stalls).
            quint64 w;
            std::memcpy(&w, raw + Width - 8, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        }
        h ^= h >> 33; // final mix: every input bit reaches the slot bits
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return int(h & (Slots - 1));
    }
    std::array<quint16, Slots> m_slots{}; // entry number + 1; 0: free
    std::array<std::array<char, Width>, Capacity> m_keys;
    std::array<Value, Capacity> m_values;
    int m_used = 0;
};

struct DecodeCache
{
    // A vehicle unit's year names a few dozen to a hundred drivers, a full
    // card's records up to a hundred or so vehicles.
    RawValueCache<FullCardNumber, 18> fullCardNumbers;
    RawValueCache<CardHolderName, 72> holderNames;
    RawValueCache<VehicleRegistrationIdentification, 15> registrations;
    RawValueCache<QString, 17> vehicleIdentificationNumbers;

    void clear()
    {
        fullCardNumbers.clear();
        holderNames.clear();
        registrations.clear();
        vehicleIdentificationNumbers.clear();
    }

    // The cache of the innermost scope on this thread, or nullptr.
    static DecodeCache *current() { return s_current; }

private:
    friend class DecodeCacheScope;
    static thread_local DecodeCache *s_current;
};

// Makes a cache current on this thread for its lifetime: the thread's own one,
// or a new one inside another scope.
class DecodeCacheScope
{
public:
    DecodeCacheScope() : m_previous(DecodeCache::s_current)
    {
        thread_local std::unique_ptr<DecodeCache> threadCache;
        thread_local bool threadCacheInUse = false;
        if (!threadCacheInUse) {
            if (!threadCache)
                threadCache = std::make_unique<DecodeCache>();
            m_cache = threadCache.get();
            m_inUse = &threadCacheInUse;
            threadCacheInUse = true;
        } else {
            m_own = std::make_unique<DecodeCache>();
            m_cache = m_own.get();
        }
        DecodeCache::s_current = m_cache;
    }
    ~DecodeCacheScope()
    {
        m_cache->clear();
        if (m_inUse)
            *m_inUse = false;
        DecodeCache::s_current = m_previous;
    }
    DecodeCacheScope(const DecodeCacheScope &) = delete;
    DecodeCacheScope &operator=(const DecodeCacheScope &) = delete;

private:
    DecodeCache *m_cache = nullptr;
    DecodeCache *m_previous;
    std::unique_ptr<DecodeCache> m_own;
    bool *m_inUse = nullptr;
};
