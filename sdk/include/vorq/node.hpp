// Node JSON-RPC client.
#pragma once
