#include "rules/content_digest.h"

#include <string.h>

// The whole library inline: no library to link, in either program.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(sizeof(XXH3_state_t) <= sizeof(content_digest_state::state), "the digest state does not fit");
static_assert(alignof(XXH3_state_t) <= alignof(content_digest_state), "the digest state is not aligned enough");

namespace {

XXH3_state_t* state_of(content_digest_state& digest)
{
    return reinterpret_cast<XXH3_state_t*>(digest.state);
}

void canonical(XXH128_hash_t hash, unsigned char result[content_digest_size])
{
    XXH128_canonical_t form;
    XXH128_canonicalFromHash(&form, hash);
    memcpy(result, form.digest, content_digest_size);
}

}  // namespace

void start_content_digest(content_digest_state& digest)
{
    XXH3_INITSTATE(state_of(digest));
    XXH3_128bits_reset(state_of(digest));
}

void add_to_content_digest(content_digest_state& digest, const void* bytes, size_t count)
{
    XXH3_128bits_update(state_of(digest), bytes, count);
}

void finish_content_digest(content_digest_state& digest, unsigned char result[content_digest_size])
{
    canonical(XXH3_128bits_digest(state_of(digest)), result);
}

void content_digest_of(const void* bytes, size_t count, unsigned char result[content_digest_size])
{
    canonical(XXH3_128bits(bytes, count), result);
}
