/**
 * `diagnoseTracker`: why one application's time is or is not being counted right now,
 * from the settings, the live status and the application record. The first matching
 * line of a fixed table wins. Pure; called by the application page.
 */
import { formatDuration, timeOfDayFormat } from '../components/formats';
import type { LibraryApplication, LiveStatus, Settings } from './records';

export type Remedy = 'settings' | 'resume' | 'edit';

export interface Diagnosis {
  title: string;
  detail: string;
  /** Open time is being counted. */
  opened: boolean;
  /** Active time is being counted. */
  active: boolean;
  next: Remedy | null;
}

function line(title: string, detail: string, change: Partial<Diagnosis> = {}): Diagnosis {
  return { title, detail, opened: false, active: false, next: null, ...change };
}

export function diagnoseTracker(app: LibraryApplication, settings: Settings, live: LiveStatus): Diagnosis {
  if (!settings.tracking) {
    return line('Трекинг выключен', 'Включите отслеживание приложений в настройках.', { next: 'settings' });
  }
  if (settings.paused) {
    const detail =
      settings.pauseUntil !== null
        ? `Учёт возобновится в ${timeOfDayFormat(settings.pauseUntil * 1000)}.`
        : 'Возобновите учёт, чтобы начать новую сессию.';
    return line('Трекинг на паузе', detail, { next: 'resume' });
  }
  if (!app.tracking) {
    return line('Учёт для программы выключен', 'Включите «Отслеживать время работы» в карточке программы.', {
      next: 'edit',
    });
  }
  if (!live.available) {
    return live.observationFailed
      ? line(
          'Трекер недоступен',
          'Последний запрос к Windows завершился ошибкой. Трекер повторит попытку автоматически.',
        )
      : line('Ожидаем замер', 'Трекер проверит процессы при следующем опросе Windows.');
  }
  const running = live.running.includes(app.id);
  const inFront = live.foreground === app.id;
  const opened = { opened: true };
  if (running && !inFront) {
    if (live.minimized.includes(app.id)) {
      return line(
        'Окно свёрнуто',
        'Открытое время продолжается. Разверните редактор и перейдите в его окно для активного учёта.',
        opened,
      );
    }
    if (live.withoutWindow.includes(app.id)) {
      return line(
        'Процесс работает без видимого окна',
        'Открытое время продолжается. Для активного учёта нужен фокус окна редактора.',
        opened,
      );
    }
    return line(
      'Редактор в фоне',
      'Открытое время продолжается. Активное время пойдёт после перехода в окно редактора.',
      opened,
    );
  }
  if (inFront) {
    if (live.idleSeconds === null) {
      return line('Ожидаем данные о вводе', 'Windows пока не сообщила время последнего действия.', opened);
    }
    if (live.idleSeconds >= settings.activeIdleMinutes * 60) {
      return line(
        'Превышен порог бездействия',
        `Без ввода ${formatDuration(live.idleSeconds)}. Действие в окне редактора возобновит активный учёт.`,
        opened,
      );
    }
    return line(
      'Редактор в фокусе',
      'Процесс распознан. Открытое и активное время обновляются при опросе Windows.',
      { opened: true, active: true },
    );
  }
  if (live.rejectedProcesses.includes(app.id)) {
    return line(
      'Процесс не распознан',
      'Имя процесса совпало. Проверьте путь к EXE запущенной версии или доступ к процессу в Windows.',
    );
  }
  if (app.installed) {
    return line(
      'Процесс не обнаружен',
      'Запустите программу. Если окно уже открыто, проверьте EXE выбранной версии.',
    );
  }
  return line('EXE не найден', 'Укажите файл установленного редактора и запустите программу.');
}
