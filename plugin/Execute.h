// The plug-in's one export.
//
// The host sets the record's curBar to the first bar to compute and calls
// Execute; the plug-in computes every bar from there to the last bar of data
// set 0 of data source 0 (as counted on entry), in increasing order, each
// followed by one BarCheckout. After the call curBar holds the last bar
// computed (N - 1); when no bar is computed it is not written.
//
// A record that breaks the contract (null, no data source, a data source
// without a data set, a negative curBar) is left exactly as it is: no bar is
// computed and no host method is called.
//
// Calling convention: the C one (cdecl, the default for an extern "C"
// function), which is how the host calls it, on every architecture. It is
// exported under the plain name "Execute": on 32-bit Windows that means no
// leading underscore and no "@4" (a __stdcall Execute would be exported as
// _Execute@4, which a host looking up "Execute" does not find, and would
// leave the stack unbalanced if it did).
//
// Nothing is caught: a host or container exception during bar k leaves
// Execute with bars before k stored, plotted and checked out, bar k not
// checked out and no later bar computed. The plug-in keeps no state between
// calls; calls on different records may run on different threads at once.
#pragma once

#include "host/KXBaseData.h"
#include "host/PluginExport.h"

OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base);
