// What a refusal of a step on one order means to the technician. A refused
// take or completion may come from an order deleted meanwhile, which the
// server names only as "not assigned" on some versions: the order is read
// again before the message is chosen.

import { send } from './api.js';
import { orderRequest } from './order-requests.js';

export const DELETED_TEXT = 'This work order was deleted.';

// The message for error, a refusal of a step on order orderId.
export async function refusalMessage(error, orderId) {
  if (!orderId || (error.status !== 403 && error.status !== 404)) return error.message;
  if (error.status === 404) return DELETED_TEXT;
  try {
    await send(orderRequest.checklist(orderId));
  } catch (reread) {
    if (reread.status === 404) return DELETED_TEXT;
  }
  return error.message;
}
