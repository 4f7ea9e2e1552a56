#pragma once

/** The state of one source/destination pair of the matrix. */
enum class RoutingCellState : int
{
    Available = 0,
    Connected = 1,
    AvailableReplaces = 2,
    Incompatible = 3,
    WouldCreateCycle = 4
};
