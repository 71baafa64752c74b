// One new work order, as typed into the create dialog and as the API takes it.

export const REPORTED_AT = new Date(2026, 0, 2, 8, 5);

export const TYPED_ORDER = {
  priority: 'high',
  requester: '  Night supervisor ',
  location: ' Boiler house',
  device: 'Relief valve RV-3  ',
  problem: '\tWeeps\n',
  reportedAt: REPORTED_AT,
  workingHours: '',
};

export const ORDER_BODY = {
  priority: 'high',
  requester: 'Night supervisor',
  location: 'Boiler house',
  device: 'Relief valve RV-3',
  problem: 'Weeps',
  time_display: '2026-01-02 08:05',
  time_sort: REPORTED_AT.toISOString(),
};
