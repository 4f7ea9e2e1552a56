#pragma once

namespace Okari
{
    /** Calls visit (mixer, channel) for every channel of every mixer, in list
        order, passing over empty entries of either list. Lists may hold empty
        entries while a structural edit is half done, so every walk has to skip
        them. The mixers are any range of pointers to records with a `channels`
        list of pointers: the session's mixers and the engine's runtime records
        alike. It allocates nothing, so the audio thread may use it too. */
    template <typename Mixers, typename Visit>
    void forEachChannel (Mixers&& mixers, Visit&& visit)
    {
        for (auto const& mixer : mixers)
        {
            if (mixer == nullptr)
                continue;

            for (auto const& channel : mixer->channels)
                if (channel != nullptr)
                    visit (*mixer, *channel);
        }
    }
} // namespace Okari
