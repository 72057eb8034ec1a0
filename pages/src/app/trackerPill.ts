/**
 * The tracker pill of the top bar: one text for what the tracker does now, tested in a
 * fixed order, and whether it shows the "on" style. Pure; called by the frame.
 */
import { timeOfDayFormat } from '../components/formats';
import type { LiveStatus, Settings } from './records';

export interface TrackerPill {
  text: string;
  on: boolean;
}

export function trackerPill(settings: Settings, live: LiveStatus): TrackerPill {
  if (!settings.tracking) return { text: 'Трекер выключен', on: false };
  if (settings.paused && settings.pauseUntil !== null) {
    return { text: `Пауза до ${timeOfDayFormat(settings.pauseUntil * 1000)}`, on: false };
  }
  if (settings.paused) return { text: 'Трекер на паузе', on: false };
  if (!live.available) return { text: 'Трекер недоступен', on: false };
  if (live.idle) return { text: 'Простой', on: false };
  return { text: 'Трекер активен', on: true };
}
