// The board-memory handle of the two-unit PCI card: a handle that has asked
// for the card's PCI location gets the card's first memory range mapped
// into its process and from then on answers only the configuration codes.
#pragma once
#include "kernel/unitdev.h"

// Turns the request's handle into a board-memory handle and answers the
// IOCTL_QV_PCI_CONFIG_GET that asked for it.
NTSTATUS BoardMemoryHandleOpen(CUnitDevice* card, IRP* irp);

// The answer of IOCTL_QV_PCI_CONFIG_GET: the four location words of a
// board, each only where the output holds it, then as many of the board's
// first 64 configuration bytes as fit behind them (none when the read
// fails). Output under 4 bytes: STATUS_BUFFER_TOO_SMALL.
NTSTATUS PciLocationAnswer(CBoardDevice* board, IRP* irp, const uint32_t words[4]);
// The same request on a PCI DSP board, whose memory stays the driver's:
// the words are the bus address and length of its register window, the
// bus type and the PCI device number.
NTSTATUS PciBoardConfigGet(CBoardDevice* board, IRP* irp);
// IOCTL_QV_PCI_CONFIG_SET: the input bytes into configuration space from
// offset 0.
NTSTATUS PciBoardConfigSet(CBoardDevice* board, IRP* irp);
