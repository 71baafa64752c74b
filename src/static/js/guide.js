// The technician guide: static text inside the shared frame.

import { startReadingFrame } from './frame.js';

startReadingFrame('/techguide');
