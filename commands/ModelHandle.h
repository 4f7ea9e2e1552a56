#pragma once

#include "commands/CommandDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <utility>

namespace Okari
{
    /** What every model handle holds: the live tree, the session the engine
        runs, the dispatcher for command edits and the undo manager for plain
        writes, none owned. markModified, when set, is called after every
        plain write, since those never pass the dispatcher's executed hook. */
    class ModelHandle
    {
    public:
        ModelHandle (const ModelHandle&) = delete;
        ModelHandle& operator= (const ModelHandle&) = delete;

    protected:
        ModelHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                     juce::UndoManager* manager, std::function<void()> onPlainWrite)
            : sessionTree (tree)
            , session (engineSession)
            , dispatcher (commandDispatcher)
            , undoManager (manager)
            , markModified (std::move (onPlainWrite))
        {
        }

        ~ModelHandle() = default;

        /** Hands a command to the dispatcher; the result is not needed here. */
        template <typename Command, typename... Args>
        bool executeCommand (Args&&... args)
        {
            if (dispatcher == nullptr || sessionTree == nullptr || session == nullptr || undoManager == nullptr)
                return false;

            return dispatcher->execute (std::make_unique<Command> (*sessionTree, *session, *undoManager, std::forward<Args> (args)...));
        }

        void notePlainWrite()
        {
            if (markModified)
                markModified();
        }

        SessionTree* sessionTree;
        SessionConfig* session;
        CommandDispatcher* dispatcher;
        juce::UndoManager* undoManager;
        std::function<void()> markModified;
    };
} // namespace Okari
