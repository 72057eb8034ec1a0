/**
 * `SoftwarePage`: the route `software` of the main window. Presents the separate Slopeforge
 * panel for After Effects with three screenshots that open enlarged and a button that
 * opens its download address in the browser (`open_slopeforge_download`). Reads nothing
 * from the store; its only state is the screenshot shown enlarged. A failed call goes to
 * `notifyError` (the window's red notice); the button is never held while a call runs.
 */
import { useState } from 'react';
import appearanceShot from '../assets/slopeforge-appearance.png';
import curvesShot from '../assets/slopeforge-curves.png';
import layoutShot from '../assets/slopeforge-layout.png';
import { invoke } from '../bridge/bridge';
import { ExternalIcon, MaximizeIcon } from '../components/icons';
import { Modal } from '../components/Modal';
import { notifyError } from '../components/notify';
import { PageHeader } from '../components/widgets';

interface Screenshot {
  title: string;
  image: string;
  width: number;
  height: number;
}

export const slopeforgeScreenshots: readonly Screenshot[] = [
  { title: 'Редактор кривых', image: curvesShot, width: 430, height: 942 },
  { title: 'Оформление', image: appearanceShot, width: 433, height: 940 },
  { title: 'Компоновка', image: layoutShot, width: 427, height: 938 },
];

function openDownload() {
  invoke('open_slopeforge_download', {}).catch(notifyError);
}

export function SoftwarePage() {
  const [selected, setSelected] = useState<Screenshot | null>(null);
  return (
    <section className="page">
      <PageHeader title="Программы и скрипты" />
      <section className="panel software-card" aria-labelledby="slopeforge-title">
        <div className="software-intro">
          <span className="software-host">Adobe After Effects</span>
          <h2 id="slopeforge-title" className="software-title">
            Cutloom Slopeforge <span className="software-version">2.0</span>
          </h2>
          <p className="software-text">
            Настраивайте кривые анимации, сохраняйте пресеты и меняйте компоновку панели под себя.
          </p>
          <button type="button" className="btn primary" onClick={openDownload}>
            Скачать в браузере <ExternalIcon size={16} aria-hidden />
          </button>
        </div>
        <ul className="software-shots" aria-label="Скриншоты Cutloom Slopeforge">
          {slopeforgeScreenshots.map((shot) => (
            <li key={shot.title}>
              <button
                type="button"
                className="software-shot"
                aria-label={`Открыть скриншот «${shot.title}»`}
                onClick={() => setSelected(shot)}
              >
                <img src={shot.image} width={shot.width} height={shot.height} alt="" />
                <span className="software-shot-zoom" aria-hidden>
                  <MaximizeIcon size={15} />
                </span>
              </button>
              <span>{shot.title}</span>
            </li>
          ))}
        </ul>
      </section>
      {selected !== null && (
        <Modal title={selected.title} onClose={() => setSelected(null)}>
          <img
            className="software-enlarged"
            src={selected.image}
            width={selected.width}
            height={selected.height}
            alt={selected.title}
          />
        </Modal>
      )}
    </section>
  );
}
