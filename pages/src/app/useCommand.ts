/**
 * `useCommand`: one control's command through the store, with its own busy flag and the
 * failure's text to show beside the control (not as a toast). Main window pages only.
 */
import { useState } from 'react';
import { errorText } from '../bridge/bridge';
import { useAppStore } from './storeContext';

export function useCommand() {
  const store = useAppStore();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const run = async (command: string, args: Record<string, unknown> = {}) => {
    setBusy(true);
    setError('');
    try {
      await store.invokeAndRefresh(command, args);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run };
}
