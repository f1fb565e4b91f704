#pragma once

// Recently decoded card numbers, holder names and vehicle registrations of one
// decode, keyed by their raw bytes. A download repeats the same few of them in
// record after record (every insertion, place and event of a vehicle unit
// names one of its drivers; a card's vehicle records name a few vehicles), so
// a repeated value is handed out as a copy of the first one: its texts share
// the first one's data instead of being converted and allocated again, and
// later freed again, one by one. The values are exactly what decoding the
// bytes gives; the cache only saves the work.
//
// Open addressing over a fixed number of slots; once three quarters are in
// use, further values are decoded without being kept. A cache lives for one decode
// (decodeCard, decodeVu hold a DecodeCacheScope): every ByteReader made on
// that thread while the scope lasts uses it. Readers made outside a scope
// decode without one. Nothing is shared between threads.

#include "tachotypes.h"

#include <array>
#include <cstring>
#include <memory>

template <typename Value, int Width, int Slots = 64> class RawValueCache
{
    static_assert((Slots & (Slots - 1)) == 0, "Slots must be a power of two");

public:
    // The cached value for the Width bytes at raw, or nullptr; *slot receives
    // where store() keeps it (-1: the cache is full, nothing is kept).
    const Value *find(const char *raw, int *slot) const
    {
        for (int i = slotOf(raw);; i = (i + 1) & (Slots - 1)) {
            const Entry &e = m_entries[i];
            if (!e.used) {
                *slot = m_used < Slots * 3 / 4 ? i : -1;
                return nullptr;
            }
            if (std::memcmp(e.key, raw, Width) == 0)
                return &e.value;
        }
    }
    void store(int slot, const char *raw, const Value &value)
    {
        if (slot < 0)
            return;
        Entry &e = m_entries[slot];
        std::memcpy(e.key, raw, Width);
        e.value = value;
        e.used = true;
        ++m_used;
    }

private:
    struct Entry
    {
        char key[Width];
        bool used = false;
        Value value;
    };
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
            quint64 w = 0;
            std::memcpy(&w, raw + i, size_t(Width - i));
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        }
        h ^= h >> 33; // final mix: every input bit reaches the slot bits
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return int(h & (Slots - 1));
    }
    std::array<Entry, Slots> m_entries;
    int m_used = 0;
};

struct DecodeCache
{
    // A vehicle unit's year names a few dozen to a hundred drivers, a full
    // card's records up to a hundred or so vehicles.
    RawValueCache<FullCardNumber, 18, 256> fullCardNumbers;
    RawValueCache<CardHolderName, 72, 256> holderNames;
    RawValueCache<VehicleRegistrationIdentification, 15, 256> registrations;

    // The cache of the innermost scope on this thread, or nullptr.
    static DecodeCache *current() { return s_current; }

private:
    friend class DecodeCacheScope;
    static thread_local DecodeCache *s_current;
};

// Makes a new cache current on this thread for its lifetime.
class DecodeCacheScope
{
public:
    DecodeCacheScope() : m_cache(new DecodeCache), m_previous(DecodeCache::s_current)
    {
        DecodeCache::s_current = m_cache.get();
    }
    ~DecodeCacheScope() { DecodeCache::s_current = m_previous; }
    DecodeCacheScope(const DecodeCacheScope &) = delete;
    DecodeCacheScope &operator=(const DecodeCacheScope &) = delete;

private:
    std::unique_ptr<DecodeCache> m_cache;
    DecodeCache *m_previous;
};
