// A small client of the product-analytics capture API whose every request goes through the HTTP client (and
// so through the native HTTP service and its scope). With no ingestion address it sends nothing at all.
import { errorMessage } from './native/errors';
import type { HttpClientType } from './http-client';
import { toError } from '$lib/utils/values';

export type Properties = Record<string, unknown>;

export interface AnalyticsSettings {
	/** Ingestion address; empty disables every send. */
	host: string;
	key: string;
	http: Pick<HttpClientType, 'post'>;
}

function exceptionProperties(error: Error): Properties {
	return {
		$exception_list: [
			{
				type: error.name,
				value: error.message,
				mechanism: { handled: true, synthetic: false },
				stacktrace: { type: 'raw', frames: [] }
			}
		],
		$exception_stack_trace_raw: error.stack ?? ''
	};
}

export function createAnalyticsClient({ host, key, http }: AnalyticsSettings) {
	const endpoint = host ? `${host.replace(/\/+$/, '')}/i/v0/e/` : '';
	// Until the boot identifies the installation, events stay anonymous and make no person profile.
	let distinctId: string = crypto.randomUUID();
	let identified = false;
	let registered: Properties = {};

	async function send(event: string, properties: Properties): Promise<void> {
		if (!endpoint) return;
		await http.post(endpoint, {
			api_key: key,
			event,
			distinct_id: distinctId,
			timestamp: new Date().toISOString(),
			properties: { ...registered, ...properties, isTestMode: false, $process_person_profile: identified }
		});
	}

	function sendQuietly(event: string, properties: Properties): Promise<void> {
		return send(event, properties).catch((error) => {
			console.error('ANALYTICS | Send failed |', { type: event, error: errorMessage(error) });
		});
	}

	const client = {
		registerEventProperties(properties: Properties): void {
			registered = { ...registered, ...properties };
		},

		identifyDevice(id: string, properties: Properties = {}): void {
			const anonymous = distinctId;
			distinctId = id;
			identified = true;
			void sendQuietly('$identify', { $anon_distinct_id: anonymous, $set: properties });
		},

		captureEvent(name: string, properties: Properties = {}): Promise<void> {
			return sendQuietly(name, properties);
		},

		captureException(error: Error, properties: Properties = {}): void {
			if (!(error instanceof Error)) throw new TypeError('captureException expects an Error instance');
			void sendQuietly('$exception', {
				...exceptionProperties(error),
				url: location.href,
				ua: navigator.userAgent,
				...properties
			});
		},

		/** Reports the page's unhandled errors and promise rejections; console errors are not reported. */
		captureUnhandled(target: Window = window): () => void {
			if (!endpoint) return () => {};
			const onError = (e: ErrorEvent) => client.captureException(toError(e.error ?? e.message));
			const onRejection = (e: PromiseRejectionEvent) => client.captureException(toError(e.reason));
			target.addEventListener('error', onError);
			target.addEventListener('unhandledrejection', onRejection);
			return () => {
				target.removeEventListener('error', onError);
				target.removeEventListener('unhandledrejection', onRejection);
			};
		}
	};
	return client;
}

export type AnalyticsClientType = ReturnType<typeof createAnalyticsClient>;
