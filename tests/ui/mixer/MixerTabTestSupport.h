#pragma once

#include "commands/CreateChannelCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"
#include "tests/ui/mixer/MixerTestSupport.h"
#include "ui/mixer/MixerTabContent.h"

#include <memory>
#include <string>
#include <vector>

namespace MixerTest
{
    /** One channel of a fixture mixer: its name and whether it is an aux. */
    struct ChannelSpec
    {
        std::string name;
        bool aux = false;
    };

    /** A session whose first mixer "Main" holds the given channels (ids
        "c<name>") and whose second mixer "Other" holds "Solo"; plus the
        console's edit road. Tabs and windows made here are deleted before
        the console's objects. */
    struct TabFixture : MixerFixture
    {
        ~TabFixture() override
        {
            window.reset();
            tab.reset();
            OkariTest::pumpMessages (10);
        }

        void startWith (const std::vector<ChannelSpec>& channels)
        {
            std::vector<std::shared_ptr<Okari::ChannelConfig>> configs;

            for (auto& c : channels)
                configs.push_back (makeChannel ("c" + c.name, c.name, false, c.aux));

            auto session = makeSession();
            session.mixers.clear();
            session.mixers.push_back (makeMixer ("mixMain", "Main", configs));
            session.mixers.push_back (makeMixer ("mixOther", "Other", { makeChannel ("cSolo", "Solo", false) }));
            start (session);
        }

        MixerTabContent& makeTab (int width = 1000, int height = 700, size_t mixer = 0)
        {
            tab = std::make_unique<MixerTabContent> (engine, *bridge, mixer);
            tab->setSize (width, height);
            return *tab;
        }

        void showInWindow() { window = std::make_unique<OkariTest::TestWindow> (*tab); }

        /** The channel names of a mixer in tree order. */
        juce::StringArray names (size_t mixer = 0) const
        {
            juce::StringArray result;

            for (size_t i = 0; i < tree.getNumChannels (mixer); ++i)
                result.add (tree.getChannelTree (mixer, i)[IDs::name].toString());

            return result;
        }

        /** The same as "A,B,C", for readable failures. */
        std::string order (size_t mixer = 0) const { return names (mixer).joinIntoString (",").toStdString(); }

        bool addChannel (const juce::String& name, bool aux, size_t mixer = 0)
        {
            undoManager.beginNewTransaction ("Create Channel");
            return dispatcher->execute (std::make_unique<Okari::CreateChannelCommand> (tree, *session, undoManager, mixer, name, 0, aux ? 1 : 0));
        }

        bool deleteChannel (size_t channel, size_t mixer = 0)
        {
            undoManager.beginNewTransaction ("Delete Channel");
            return dispatcher->execute (Okari::makeDeleteChannelCommand (tree, *session, undoManager, mixer, channel));
        }

        Okari::SelectionManager& selection() { return bridge->getSelectionManager(); }

        std::unique_ptr<MixerTabContent> tab;
        std::unique_ptr<OkariTest::TestWindow> window;
    };
} // namespace MixerTest
